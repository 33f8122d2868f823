#include "depot.h"
#include "fichiers.h"
#include "journal.h"
#include "outils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString INCIDENT_SECOURS =
    QStringLiteral("Le fichier de notes était illisible, la copie de secours a été rétablie.");
const QString INCIDENT_VIDE = QStringLiteral(
    "Le fichier de notes était illisible et sans copie de secours utilisable. Il a été "
    "conservé à côté sous le nom notes.json.corrompu-… et l'application démarre à vide.");

const QByteArray FIN_DE_LIGNE(fichiers::FIN_DE_LIGNE.data(),
                              qsizetype(fichiers::FIN_DE_LIGNE.size()));

// The file's text from its lines, joined by the platform's line end, without a final one.
QByteArray texte_attendu(std::initializer_list<const char*> lignes)
{
    QByteArray texte;
    for (const char* ligne : lignes) {
        if (!texte.isEmpty())
            texte += FIN_DE_LIGNE;
        texte += ligne;
    }
    return texte;
}

QByteArray octets(const Etat& etat)
{
    return QByteArray::fromStdString(Depot::texte(etat));
}

Note note(const QString& id, const QString& texte)
{
    Note n;
    n.id = id;
    n.texte = texte;
    n.modifiee_le = QStringLiteral("2024-03-01T09:05:00");
    return n;
}

Etat etat_avec(const QString& texte)
{
    Etat etat;
    etat.notes.push_back(note(QStringLiteral("n1"), texte));
    return etat;
}

// Deep enough to overflow any stack that a recursion on the nesting would use.
constexpr int PROFONDEUR = 300000;

// `valeur` wrapped in PROFONDEUR levels of `ouverture` ... `fermeture`.
QByteArray imbrique(const QByteArray& ouverture, const QByteArray& valeur,
                    const QByteArray& fermeture)
{
    return ouverture.repeated(PROFONDEUR) + valeur + fermeture.repeated(PROFONDEUR);
}

const QByteArray LISTE_PROFONDE = imbrique("[", "", "]");
const QByteArray OBJET_PROFOND = imbrique("{\"a\":", "1", "}");

} // namespace

class TestDepot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dossier_donnees_data();
    void dossier_donnees();

    void ecrire_etat_vide();
    void ecrire_notes_et_caracteres();
    void ecrire_comme_la_bibliotheque_json();
    void ecrire_garde_la_version_precedente();
    void membres_facultatifs_data();
    void membres_facultatifs();

    void charger_fichier_lisible_data();
    void charger_fichier_lisible();
    void charger_fichier_illisible_data();
    void charger_fichier_illisible();
    void charger_sans_copie_utilisable();
    void charger_sans_fichier_principal_data();
    void charger_sans_fichier_principal();

    void ecrire_a_travers_ce_qui_est_plante_data();
    void ecrire_a_travers_ce_qui_est_plante();
    void charger_fichier_special_data();
    void charger_fichier_special();
    void fichiers_au_seul_proprietaire();
    void charger_temporaire_plus_recent_data();
    void charger_temporaire_plus_recent();

    void differer_une_rafale();
    void forcer_ecrit_aussitot();
    void ecriture_echouee_journalisee_une_fois();

private:
    QString chemin(const QString& nom) const { return _dossier->filePath(nom); }
    bool ecrire(const QString& nom, const QByteArray& contenu) const;
    QByteArray lire(const QString& nom) const;
    // The data folder's entries, the journal left out.
    QStringList fichiers_presents() const;
    // Record lines of the journal as "LEVEL logger: message"; `details` gets the lines that
    // follow each record.
    QStringList enregistrements(QStringList* details = nullptr) const;

    std::unique_ptr<QTemporaryDir> _dossier;
};

void TestDepot::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    QVERIFY(_dossier->isValid());
    // Every record written as it comes, repeats too: these tests count the reports themselves.
    journal::configurer(_dossier->path(), 0);
}

void TestDepot::cleanup()
{
    journal::fermer();
    _dossier.reset();
}

bool TestDepot::ecrire(const QString& nom, const QByteArray& contenu) const
{
    QFile f(chemin(nom));
    return f.open(QIODevice::WriteOnly) && f.write(contenu) == contenu.size();
}

QByteArray TestDepot::lire(const QString& nom) const
{
    QFile f(chemin(nom));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TestDepot::fichiers_presents() const
{
    QStringList noms =
        QDir(_dossier->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDir::Name);
    noms.removeAll(journal::NOM_JOURNAL);
    return noms;
}

QStringList TestDepot::enregistrements(QStringList* details) const
{
    static const QRegularExpression entete(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (\S+ \S+: .*)$)"));
    QStringList resultat;
    const QStringList lignes =
        QString::fromUtf8(lire(journal::NOM_JOURNAL))
            .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString& ligne : lignes) {
        const QRegularExpressionMatch m = entete.match(ligne);
        if (m.hasMatch()) {
            resultat << m.captured(1);
            if (details)
                details->append(QString());
        } else if (details && !details->isEmpty()) {
            details->last() += ligne + u'\n';
        }
    }
    return resultat;
}

// --- Data folder

void TestDepot::dossier_donnees_data()
{
    QTest::addColumn<QByteArray>("appdata");
    QTest::addColumn<bool>("defini");
    QTest::addColumn<QString>("base");

    QTest::newRow("APPDATA, missing parents")
        << QByteArray("appdata/a/b") << true << QStringLiteral("appdata/a/b");
    // On Windows the home folder is the profile of the user's logon token: no variable
    // moves it, and these rows would create the folder in the real profile.
#ifndef Q_OS_WIN
    QTest::newRow("APPDATA empty: home") << QByteArray() << true << QStringLiteral("maison");
    QTest::newRow("APPDATA unset: home") << QByteArray() << false << QStringLiteral("maison");
#endif
}

void TestDepot::dossier_donnees()
{
    QFETCH(QByteArray, appdata);
    QFETCH(bool, defini);
    QFETCH(QString, base);

    const QByteArray ancien_appdata = qgetenv("APPDATA");
    const bool avait_appdata = qEnvironmentVariableIsSet("APPDATA");
    const QByteArray ancien_home = qgetenv("HOME");
    QVERIFY(QDir(_dossier->path()).mkdir(QStringLiteral("maison")));
    qputenv("HOME", QFile::encodeName(chemin(QStringLiteral("maison"))));
    if (defini)
        qputenv("APPDATA", appdata.isEmpty()
                               ? QByteArray()
                               : QFile::encodeName(chemin(QString::fromUtf8(appdata))));
    else
        qunsetenv("APPDATA");

    const QString dossier = ::dossier_donnees();
    const QString encore = ::dossier_donnees(); // an existing folder is no failure

    qputenv("HOME", ancien_home);
    if (avait_appdata)
        qputenv("APPDATA", ancien_appdata);
    else
        qunsetenv("APPDATA");
    QCOMPARE(QDir::cleanPath(dossier), chemin(base + QStringLiteral("/MemoliDesk")));
    QVERIFY(QFileInfo(dossier).isDir());
    QCOMPARE(encore, dossier);
}

// --- Writing

void TestDepot::ecrire_etat_vide()
{
    Depot depot(_dossier->path());
    depot.enregistrer(Etat::vide());

    const QByteArray attendu = texte_attendu({
        "{",
        R"( "version": 1,)",
        R"( "reglages": {)",
        R"(  "zone": [)",
        R"(   0,)",
        R"(   0,)",
        R"(   1920,)",
        R"(   1080)",
        R"(  ],)",
        R"(  "raccourci_masquer": "Ctrl+Alt+N",)",
        R"(  "raccourci_nouvelle": "Ctrl+Alt+Shift+N",)",
        R"(  "demarrage_auto": false)",
        R"( },)",
        R"( "notes": [],)",
        R"( "corbeille": [])",
        "}",
    });
    QCOMPARE(lire(Depot::NOM_FICHIER), attendu);
    QCOMPARE(fichiers_presents(), QStringList{Depot::NOM_FICHIER});
}

void TestDepot::ecrire_notes_et_caracteres()
{
    Etat etat;
    etat.reglages.zone = {-1920, 0, 3840, 1080};
    etat.reglages.demarrage_auto = true;
    // Escaped controls, a quote and a backslash; é, the slash and U+007F as they are; a lone
    // surrogate, which UTF-8 cannot carry, as U+FFFD.
    Note a = note(QStringLiteral("n1"), QStringLiteral("[x] é\n\tfin") + QChar(0x01)
                                            + QStringLiteral(" \"cité\" \\ /") + QChar(0x7F)
                                            + QChar(0xD800));
    a.x = -5;
    a.hauteur = 38;
    a.couleur = QStringLiteral("vert");
    a.repliee = true;
    etat.notes.push_back(a);
    etat.corbeille.push_back(note(QStringLiteral("n2"), QString()));

    Depot depot(_dossier->path());
    depot.enregistrer(etat);

    const QByteArray attendu = texte_attendu({
        "{",
        R"( "version": 1,)",
        R"( "reglages": {)",
        R"(  "zone": [)",
        R"(   -1920,)",
        R"(   0,)",
        R"(   3840,)",
        R"(   1080)",
        R"(  ],)",
        R"(  "raccourci_masquer": "Ctrl+Alt+N",)",
        R"(  "raccourci_nouvelle": "Ctrl+Alt+Shift+N",)",
        R"(  "demarrage_auto": true)",
        R"( },)",
        R"( "notes": [)",
        R"(  {)",
        R"(   "id": "n1",)",
        R"(   "texte": "[x] é\n\tfin\u0001 \"cité\" \\ /)"
        "\x7f\xEF\xBF\xBD"
        R"(",)",
        R"(   "x": -5,)",
        R"(   "y": 0,)",
        R"(   "largeur": 240,)",
        R"(   "hauteur": 38,)",
        R"(   "couleur": "vert",)",
        R"(   "repliee": true,)",
        R"(   "hauteur_depliee": 200,)",
        R"(   "modifiee_le": "2024-03-01T09:05:00")",
        R"(  })",
        R"( ],)",
        R"( "corbeille": [)",
        R"(  {)",
        R"(   "id": "n2",)",
        R"(   "texte": "",)",
        R"(   "x": 0,)",
        R"(   "y": 0,)",
        R"(   "largeur": 240,)",
        R"(   "hauteur": 200,)",
        R"(   "couleur": "jaune",)",
        R"(   "repliee": false,)",
        R"(   "hauteur_depliee": 200,)",
        R"(   "modifiee_le": "2024-03-01T09:05:00")",
        R"(  })",
        R"( ])",
        "}",
    });
    QCOMPARE(lire(Depot::NOM_FICHIER), attendu);

    // Read back: the same state, with the replacement character where the surrogate was.
    a.texte.back() = QChar(QChar::ReplacementCharacter);
    etat.notes.front() = a;
    const auto [lu, incident] = depot.charger();
    QVERIFY(lu == etat);
    QVERIFY(!incident);
}

void TestDepot::ecrire_comme_la_bibliotheque_json()
{
    // The writer encodes the records itself; its text must be the JSON library's own
    // layout of the records' objects, for every character and every value.
    QString tous;
    for (char16_t c = 0; c < 0x100; ++c)
        tous += QChar(c);
    tous += QString::fromUtf16(u"\u07FF\u0800\u2028\uFFFF\U00010000\U0010FFFF");
    const QChar haut(0xD83D), bas(0xDE00);
    const QString surrogats = QString(bas) + u'a' + haut + haut + bas + u'b' + haut;

    Etat riche;
    riche.reglages.zone = {std::numeric_limits<int>::min(), -1, 0, std::numeric_limits<int>::max()};
    riche.reglages.raccourci_masquer = QStringLiteral("Ctrl+Alt+É");
    riche.reglages.raccourci_nouvelle = QString();
    riche.reglages.demarrage_auto = true;
    riche.reglages.papier = Papier::systeme;
    for (const QString& texte : {tous, surrogats, QString()}) {
        Note n = note(texte.left(5), texte);
        n.zoom = texte.isEmpty() ? ZOOM_DEFAUT : 250;
        n.x = -123456;
        n.couleur = texte;
        n.repliee = true;
        n.modifiee_le = texte;
        // Shared with other machines, and changed since but for the last one.
        n.origine = texte.isEmpty() ? empreinte(n) : texte;
        riche.notes.push_back(n);
    }
    riche.corbeille.push_back(note(QStringLiteral("c"), QStringLiteral("corbeille")));
    Etat corbeille_seule;
    corbeille_seule.corbeille = riche.notes;

    for (const Etat* etat : {&riche, &corbeille_seule}) {
        QByteArray attendu = QByteArray::fromStdString(
            etat->en_dict().dump(1, ' ', false, Json::error_handler_t::replace));
        attendu.replace('\n', FIN_DE_LIGNE);
        QCOMPARE(octets(*etat), attendu);
    }
}

void TestDepot::ecrire_garde_la_version_precedente()
{
    // After a set-aside main file: a backup but no main file, and a temporary file left over
    // by a failed write.
    QVERIFY(ecrire(QStringLiteral("notes.json.bak"), "ancien"));
    QVERIFY(ecrire(QStringLiteral("notes.json.tmp"), "reste d'un échec"));
    Depot depot(_dossier->path());
    const Etat premier = etat_avec(QStringLiteral("premier"));
    const Etat second = etat_avec(QStringLiteral("second"));

    depot.enregistrer(premier);
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(premier));
    QCOMPARE(lire(QStringLiteral("notes.json.bak")), QByteArray("ancien"));

    depot.enregistrer(second);
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(second));
    QCOMPARE(lire(QStringLiteral("notes.json.bak")), octets(premier));

    // Twice the same state, as at the end of a session: the backup equals the main file.
    depot.enregistrer(second);
    QCOMPARE(lire(QStringLiteral("notes.json.bak")), octets(second));
    QCOMPARE(fichiers_presents(),
             (QStringList{QStringLiteral("notes.json"), QStringLiteral("notes.json.bak")}));
}

void TestDepot::membres_facultatifs_data()
{
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QByteArray>("attendu"); // written back after reading

    // A file of one note; each optional member follows the last member before it, which
    // then takes a comma.
    const auto fichier = [](const char* papier, const char* zoom) {
        QList<QByteArray> lignes{
            "{",
            R"( "version": 1,)",
            R"( "reglages": {)",
            R"(  "zone": [)",
            R"(   0,)",
            R"(   0,)",
            R"(   1920,)",
            R"(   1080)",
            R"(  ],)",
            R"(  "raccourci_masquer": "Ctrl+Alt+N",)",
            R"(  "raccourci_nouvelle": "Ctrl+Alt+Shift+N",)",
            R"(  "demarrage_auto": false)",
            R"( },)",
            R"( "notes": [)",
            R"(  {)",
            R"(   "id": "n1",)",
            R"(   "texte": "a",)",
            R"(   "x": 0,)",
            R"(   "y": 0,)",
            R"(   "largeur": 240,)",
            R"(   "hauteur": 200,)",
            R"(   "couleur": "jaune",)",
            R"(   "repliee": false,)",
            R"(   "hauteur_depliee": 200,)",
            R"(   "modifiee_le": "t")",
            R"(  })",
            R"( ],)",
            R"( "corbeille": [])",
            "}",
        };
        if (zoom) {
            lignes[24] += ',';
            lignes.insert(25, zoom);
        }
        if (papier) {
            lignes[11] += ',';
            lignes.insert(12, papier);
        }
        return lignes.join(FIN_DE_LIGNE);
    };
    const QByteArray sans = fichier(nullptr, nullptr);
    QTest::newRow("none of them: byte for byte") << sans << sans;
    const QByteArray zoom = fichier(nullptr, R"(   "zoom": 150)");
    QTest::newRow("a zoom: kept") << zoom << zoom;
    const QByteArray sombre = fichier(R"(  "papier": "sombre")", nullptr);
    QTest::newRow("dark paper: kept") << sombre << sombre;
    const QByteArray les_deux = fichier(R"(  "papier": "systeme")", R"(   "zoom": 50)");
    QTest::newRow("both: kept") << les_deux << les_deux;
    QTest::newRow("defaults given: left out")
        << fichier(R"(  "papier": "clair")", R"(   "zoom": 100)") << sans;
}

void TestDepot::membres_facultatifs()
{
    QFETCH(QByteArray, contenu);
    QFETCH(QByteArray, attendu);
    QVERIFY(ecrire(QStringLiteral("notes.json"), contenu));
    Depot depot(_dossier->path());
    const auto [etat, incident] = depot.charger();
    QVERIFY(!incident);
    depot.enregistrer(etat);
    QCOMPARE(lire(QStringLiteral("notes.json")), attendu);
}

// --- Loading

void TestDepot::charger_fichier_lisible_data()
{
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QByteArray>("attendu"); // the state read, as written back

    QTest::newRow("empty object") << QByteArray("{}") << octets(Etat::vide());
    // Any layout, any order, unknown members, escaped surrogate pairs; a repeated key: the
    // later member counts.
    Etat souple;
    souple.reglages.demarrage_auto = true;
    souple.notes.push_back(
        note(QStringLiteral("n1"), QString::fromUtf8("\xF0\x9F\x98\x80\xC3\xA9")));
    souple.notes.back().modifiee_le.clear();
    QTest::newRow("lenient layout")
        << QByteArray("\t{ \"notes\" : [ {\"texte\": \"\\ud83d\\ude00\\u00e9\",\r\n"
                      "\"id\": \"n1\", \"autre\": 1} ],\r\n \"reglages\": {\"demarrage_auto\": "
                      "false, \"demarrage_auto\": true}, \"version\": 7 }\r\n")
        << octets(souple);

    // A lone surrogate, as left by a tool that cut an escaped pair in half, reads as U+FFFD;
    // pairs in either case still read right, and an escaped backslash starts no escape.
    const auto note_seule = [](const char* texte) {
        return QByteArray(R"({"notes": [{"id": "n1", "modifiee_le": "2024-03-01T09:05:00", )"
                          R"("texte": ")")
             + texte + "\"}]}";
    };
    const QString fffd(QChar::ReplacementCharacter);
    QTest::newRow("lone high surrogate")
        << note_seule(R"(a\ud800b)") << octets(etat_avec(u'a' + fffd + u'b'));
    QTest::newRow("lone low surrogate") << note_seule(R"(\uDC00)") << octets(etat_avec(fffd));
    QTest::newRow("pair reversed, high at the end")
        << note_seule(R"(\udc00\ud800x\ud83d)") << octets(etat_avec(fffd + fffd + u'x' + fffd));
    QTest::newRow("pair in upper case, escaped backslash")
        << note_seule(R"(\uD83D\uDE00 \\ud800)")
        << octets(etat_avec(QString::fromUtf8("\xF0\x9F\x98\x80 \\ud800")));

    // Beyond the range of a double: out of range, clamped like any other such value; a
    // number too small to tell from zero is zero.
    Etat bornes = etat_avec(QStringLiteral("1e400"));
    Note& n = bornes.notes.front();
    n.x = std::numeric_limits<int>::max();
    n.y = std::numeric_limits<int>::min();
    n.largeur = std::numeric_limits<int>::max();
    n.hauteur = std::numeric_limits<int>::min();
    n.hauteur_depliee = 0;
    QTest::newRow("numbers beyond a double")
        << QByteArray(R"({"notes": [{"id": "n1", "modifiee_le": "2024-03-01T09:05:00", )"
                      R"("texte": "1e400", "x": 1e400, "y": -1e400, "largeur": 1.8E+308, )"
                      R"("hauteur": -)"
                      + QByteArray(400, '9') + R"(, "hauteur_depliee": 1e-400}]})")
        << octets(bornes);

    // A deep value where a text is expected takes the default, like any value of the wrong
    // kind.
    Etat defauts = etat_avec(QString());
    QTest::newRow("deep value in a note field and a setting")
        << QByteArray(R"({"reglages": {"raccourci_masquer": )" + LISTE_PROFONDE
                      + R"(}, "notes": [{"id": "n1", "modifiee_le": "2024-03-01T09:05:00", )"
                      + R"("texte": )" + OBJET_PROFOND + "}]}")
        << octets(defauts);
}

void TestDepot::charger_fichier_lisible()
{
    QFETCH(QByteArray, contenu);
    QFETCH(QByteArray, attendu);
    QVERIFY(ecrire(QStringLiteral("notes.json"), contenu));
    QVERIFY(ecrire(QStringLiteral("notes.json.bak"), octets(etat_avec(QStringLiteral("secours")))));

    const auto [etat, incident] = Depot(_dossier->path()).charger();

    QCOMPARE(octets(etat), attendu);
    QVERIFY(!incident);
    QCOMPARE(enregistrements(), QStringList());
    QCOMPARE(lire(QStringLiteral("notes.json")), contenu);
}

void TestDepot::charger_fichier_illisible_data()
{
    QTest::addColumn<QByteArray>("contenu"); // a folder when null
    QTest::addColumn<QString>("conversion"); // the conversion failure, when it is one

    QTest::newRow("folder of that name") << QByteArray() << QString();
    QTest::newRow("empty file") << QByteArray("") << QString();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << QString();
    QTest::newRow("invalid UTF-8") << QByteArray("{\"notes\": [{\"id\": \"a\xFF\"}]}") << QString();
    QTest::newRow("syntax error") << QByteArray("{\"notes\": [}") << QString();
    QTest::newRow("raw control character")
        << QByteArray("{\"reglages\": {\"raccourci_masquer\": \"a\x01"
                      "b\"}}")
        << QString();
    QTest::newRow("text after the value") << QByteArray("{} x") << QString();
    QTest::newRow("NaN") << QByteArray("{\"reglages\": {\"zone\": [NaN, 0, 0, 0]}}") << QString();
    QTest::newRow("Infinity") << QByteArray("{\"reglages\": {\"zone\": [Infinity, 0, 0, 0]}}")
                              << QString();
    QTest::newRow("array") << QByteArray("[]") << QString();
    QTest::newRow("string") << QByteArray("\"{}\"") << QString();
    QTest::newRow("number") << QByteArray("1") << QString();
    QTest::newRow("true") << QByteArray("true") << QString();
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("note without id")
        << QByteArray("{\"notes\": [{\"texte\": \"x\"}]}") << QStringLiteral("note sans \"id\"");
    QTest::newRow("zone element not a number")
        << QByteArray("{\"reglages\": {\"zone\": [\"a\", 0, 0, 0]}}")
        << QStringLiteral("élément de zone qui n'est pas un nombre entier : texte \"a\"");
    QTest::newRow("notes of the wrong kind")
        << QByteArray("{\"corbeille\": 5}") << QStringLiteral("\"corbeille\" n'est pas une liste");
    // A zone element beyond the range of a double is not finite.
    QTest::newRow("zone element 1e400")
        << QByteArray("{\"reglages\": {\"zone\": [1e400, 0, 0, 0]}}")
        << QStringLiteral("élément de zone non fini");
    QTest::newRow("zone element -1e400")
        << QByteArray("{\"reglages\": {\"zone\": [0, -1E+400, 0, 0]}}")
        << QStringLiteral("élément de zone non fini");
    // A deep value is named by its kind and its first 40 bytes.
    QTest::newRow("deep note element")
        << QByteArray("{\"notes\": [" + LISTE_PROFONDE + "]}")
        << QStringLiteral("élément de \"notes\" qui n'est pas un objet : liste ")
               + QString(40, u'[') + QChar(0x2026);
    QTest::newRow("deep zone object")
        << QByteArray("{\"reglages\": {\"zone\": " + OBJET_PROFOND + "}}")
        << QStringLiteral("\"zone\" n'est pas une liste : objet ")
               + QStringLiteral("{\"a\":").repeated(8) + QChar(0x2026);
    QTest::newRow("long text as settings")
        << QByteArray("{\"reglages\": \"" + QByteArray(3000000, 'x') + "\"}")
        << QStringLiteral("\"reglages\" n'est pas un objet : texte \"") + QString(39, u'x')
               + QChar(0x2026);
}

void TestDepot::charger_fichier_illisible()
{
    QFETCH(QByteArray, contenu);
    QFETCH(QString, conversion);
    if (contenu.isNull()) {
        QVERIFY(QDir(_dossier->path()).mkpath(QStringLiteral("notes.json/dedans")));
    } else {
        QVERIFY(ecrire(QStringLiteral("notes.json"), contenu));
    }
    const Etat secours = etat_avec(QStringLiteral("secours"));
    QVERIFY(ecrire(QStringLiteral("notes.json.bak"), octets(secours)));
    Depot depot(_dossier->path());

    const auto [etat, incident] = depot.charger();

    QVERIFY(etat == secours);
    QCOMPARE(incident.value_or(QString()), INCIDENT_SECOURS);

    const QString principal = QDir::toNativeSeparators(depot.chemin());
    QStringList attendus;
    if (!conversion.isNull())
        attendus << QStringLiteral("ERROR memoli.depot: contenu inattendu dans ") + principal;
    attendus << QStringLiteral("ERROR memoli.depot: fichier principal illisible : ") + principal;
    QStringList details;
    QCOMPARE(enregistrements(&details), attendus);
    // The failure's kind and message, and nothing more.
    QCOMPARE(details.first().trimmed(),
             conversion.isNull() ? QString() : QStringLiteral("ErreurConversion: ") + conversion);

    // The main file is moved aside whole; the backup is used in memory only.
    const QStringList presents = fichiers_presents();
    QCOMPARE(presents.size(), 2);
    QCOMPARE(presents.first(), QStringLiteral("notes.json.bak"));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^notes\.json\.corrompu-\d{8}-\d{6}$)"))
                 .match(presents.last())
                 .hasMatch(),
             qPrintable(presents.last()));
    if (contenu.isNull())
        QVERIFY(QFileInfo(chemin(presents.last() + QStringLiteral("/dedans"))).isDir());
    else
        QCOMPARE(lire(presents.last()), contenu);
    QCOMPARE(lire(QStringLiteral("notes.json.bak")), octets(secours));
}

void TestDepot::charger_sans_copie_utilisable()
{
    QVERIFY(ecrire(QStringLiteral("notes.json"), "[]"));
    QVERIFY(ecrire(QStringLiteral("notes.json.bak"), "{\"notes\": [{}]}"));
    // Copies set aside earlier in this very second (or the next) are replaced, not kept
    // beside the new one.
    const QDateTime maintenant = QDateTime::currentDateTime();
    QStringList anciens;
    for (int s = 0; s < 3; ++s) {
        anciens << QStringLiteral("notes.json.corrompu-")
                       + maintenant.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY(ecrire(anciens.last(), "copie plus ancienne"));
    }
    Depot depot(_dossier->path());

    const auto [etat, incident] = depot.charger();

    QVERIFY(etat == Etat::vide());
    QCOMPARE(incident.value_or(QString()), INCIDENT_VIDE);
    QCOMPARE(enregistrements(),
             (QStringList{QStringLiteral("ERROR memoli.depot: fichier principal illisible : ")
                              + QDir::toNativeSeparators(depot.chemin()),
                          QStringLiteral("ERROR memoli.depot: contenu inattendu dans ")
                              + QDir::toNativeSeparators(depot.chemin_bak())}));
    QCOMPARE(fichiers_presents(), QStringList{QStringLiteral("notes.json.bak")} + anciens);
    const auto mis_de_cote = std::count_if(anciens.cbegin(), anciens.cend(),
                                           [&](const QString& nom) { return lire(nom) == "[]"; });
    QCOMPARE(mis_de_cote, 1);
    QCOMPARE(lire(QStringLiteral("notes.json.bak")), QByteArray("{\"notes\": [{}]}"));
}

void TestDepot::charger_sans_fichier_principal_data()
{
    QTest::addColumn<QByteArray>("tmp"); // absent when null
    QTest::addColumn<QByteArray>("bak");
    QTest::addColumn<QStringList>("inattendus"); // copies read with a conversion failure
    QTest::addColumn<QString>("source");         // the copy whose state is expected, or none
    QTest::addColumn<QStringList>("apres");      // the files present after loading

    const QByteArray tmp = octets(etat_avec(QStringLiteral("temporaire")));
    const QByteArray bak = octets(etat_avec(QStringLiteral("secours")));
    const QByteArray profond = "{\"corbeille\": [" + LISTE_PROFONDE + "]}";
    const QString nom_tmp = QStringLiteral("notes.json.tmp");
    const QString nom_bak = QStringLiteral("notes.json.bak");
    const QString nom = QStringLiteral("notes.json");
    // A state taken from the temporary file becomes the main file: the next write empties
    // the temporary file first, and a crash then would lose the only complete copy.
    QTest::newRow("temporary file first")
        << tmp << bak << QStringList() << nom_tmp << QStringList{nom, nom_bak};
    QTest::newRow("partial temporary file")
        << tmp.left(40) << bak << QStringList() << nom_bak << QStringList{nom_bak, nom_tmp};
    QTest::newRow("backup only") << QByteArray() << bak << QStringList() << nom_bak
                                 << QStringList{nom_bak};
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QStringList() << QString()
                             << QStringList();
    QTest::newRow("deep temporary file")
        << profond << bak << QStringList{nom_tmp} << nom_bak << QStringList{nom_bak, nom_tmp};
    QTest::newRow("deep backup") << QByteArray() << profond << QStringList{nom_bak} << QString()
                                 << QStringList{nom_bak};
}

void TestDepot::charger_sans_fichier_principal()
{
    QFETCH(QByteArray, tmp);
    QFETCH(QByteArray, bak);
    QFETCH(QStringList, inattendus);
    QFETCH(QString, source);
    QFETCH(QStringList, apres);
    if (!tmp.isNull())
        QVERIFY(ecrire(QStringLiteral("notes.json.tmp"), tmp));
    if (!bak.isNull())
        QVERIFY(ecrire(QStringLiteral("notes.json.bak"), bak));
    const QByteArray contenu_source = source.isEmpty() ? QByteArray() : lire(source);

    const auto [etat, incident] = Depot(_dossier->path()).charger();

    QVERIFY(!incident);
    QCOMPARE(fichiers_presents(), apres);
    QStringList attendus;
    for (const QString& nom : inattendus)
        attendus << QStringLiteral("ERROR memoli.depot: contenu inattendu dans ")
                        + QDir::toNativeSeparators(chemin(nom));
    if (source.isEmpty()) {
        QVERIFY(etat == Etat::vide());
    } else {
        QCOMPARE(octets(etat), contenu_source);
        if (source == QStringLiteral("notes.json.tmp"))
            QCOMPARE(lire(QStringLiteral("notes.json")), contenu_source);
        attendus << QStringLiteral(
                        "WARNING memoli.depot: fichier principal absent, état repris de ")
                        + QDir::toNativeSeparators(chemin(source));
    }
    QCOMPARE(enregistrements(), attendus);
}

// --- Hostile and special files

void TestDepot::ecrire_a_travers_ce_qui_est_plante_data()
{
    QTest::addColumn<QString>("plante"); // what another local user left at notes.json.tmp

    QTest::newRow("folder left behind") << QStringLiteral("dossier");
#ifndef Q_OS_WIN
    QTest::newRow("link to a file") << QStringLiteral("lien");
    QTest::newRow("link to nothing") << QStringLiteral("lien vide");
    // Opening a FIFO for writing would wait for a reader forever.
    QTest::newRow("FIFO") << QStringLiteral("fifo");
#endif
}

void TestDepot::ecrire_a_travers_ce_qui_est_plante()
{
    QFETCH(QString, plante);
    QTemporaryDir ailleurs;
    const QString victime = ailleurs.filePath(QStringLiteral("victime"));
    const QString tmp = chemin(QStringLiteral("notes.json.tmp"));
    const Etat etat = etat_avec(QStringLiteral("secret"));
    Depot depot(_dossier->path());
    if (plante == QStringLiteral("dossier")) {
        // Nothing can be written: the save fails and says so, the state stays in memory.
        QVERIFY(QDir().mkdir(tmp));
        QVERIFY_THROWS_EXCEPTION(std::system_error, depot.enregistrer(etat));
        QVERIFY(!QFile::exists(depot.chemin()));
        return;
    }
#ifndef Q_OS_WIN
    if (plante == QStringLiteral("lien")) {
        QFile f(victime);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("à ne pas toucher");
        f.close();
    }
    if (plante == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(tmp).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(victime, tmp));

    depot.enregistrer(etat);

    QCOMPARE(lire(QStringLiteral("notes.json")), octets(etat));
    QVERIFY(!QFileInfo(depot.chemin()).isSymLink());
    QVERIFY(!fichiers::existe(tmp));
    if (plante == QStringLiteral("lien")) {
        QFile f(victime);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("à ne pas toucher"));
    } else {
        QVERIFY(!QFile::exists(victime));
    }
#endif
}

void TestDepot::charger_fichier_special_data()
{
    QTest::addColumn<QString>("special"); // what stands at notes.json
    QTest::addColumn<bool>("lisible");

    QTest::newRow("folder") << QStringLiteral("dossier") << false;
#ifndef Q_OS_WIN
    // A user may keep the notes elsewhere and link them in (QFile::link makes a shortcut
    // file on Windows, not a link).
    QTest::newRow("link to a state file") << QStringLiteral("lien") << true;
    // Would block the start for good.
    QTest::newRow("FIFO") << QStringLiteral("fifo") << false;
    // Would be read until the memory runs out.
    QTest::newRow("link to /dev/zero") << QStringLiteral("/dev/zero") << false;
#endif
}

void TestDepot::charger_fichier_special()
{
    QFETCH(QString, special);
    QFETCH(bool, lisible);
    const QString principal = chemin(QStringLiteral("notes.json"));
    const Etat ailleurs = etat_avec(QStringLiteral("ailleurs"));
    const Etat secours = etat_avec(QStringLiteral("secours"));
    QVERIFY(ecrire(QStringLiteral("notes.json.bak"), octets(secours)));
    QTemporaryDir autre;
    if (special == QStringLiteral("lien")) {
        const QString cible = autre.filePath(QStringLiteral("notes.json"));
        QFile f(cible);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(octets(ailleurs));
        f.close();
        QVERIFY(QFile::link(cible, principal));
    } else if (special == QStringLiteral("dossier")) {
        QVERIFY(QDir().mkdir(principal));
    }
#ifndef Q_OS_WIN
    else if (special == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(principal).constData(), 0600), 0);
    } else {
        QVERIFY(QFile::link(special, principal));
    }
#endif

    const auto [etat, incident] = Depot(_dossier->path()).charger();

    if (lisible) {
        QVERIFY(etat == ailleurs);
        QVERIFY(!incident);
        return;
    }
    // Set aside like any unreadable file, and the backup used.
    QVERIFY(etat == secours);
    QCOMPARE(incident.value_or(QString()), INCIDENT_SECOURS);
    QVERIFY(!fichiers::existe(principal));
    QCOMPARE(fichiers_presents().filter(QStringLiteral("corrompu")).size(), 1);
}

void TestDepot::fichiers_au_seul_proprietaire()
{
#ifdef Q_OS_WIN
    QSKIP("files under the profile are the user's by the folder's rights");
#else
    const mode_t masque = ::umask(022);
    const QString dossier = chemin(QStringLiteral("a/MemoliDesk"));
    fichiers::creer_dossier(dossier);
    // Written by an earlier version, or by hand.
    QFile ancien(QDir(dossier).filePath(QStringLiteral("notes.json")));
    QVERIFY(ancien.open(QIODevice::WriteOnly));
    ancien.write(octets(etat_avec(QStringLiteral("avant"))));
    ancien.close();
    QFile ancien_journal(QDir(dossier).filePath(journal::NOM_JOURNAL));
    QVERIFY(ancien_journal.open(QIODevice::WriteOnly));
    ancien_journal.close();
    ::chmod(QFile::encodeName(ancien.fileName()).constData(), 0644);
    ::chmod(QFile::encodeName(ancien_journal.fileName()).constData(), 0644);

    journal::configurer(dossier);
    Depot(dossier).enregistrer(etat_avec(QStringLiteral("après")));
    ::umask(masque);

    const auto mode = [](const QString& p) {
        struct stat infos = {};
        ::stat(QFile::encodeName(p).constData(), &infos);
        return infos.st_mode & 0777;
    };
    QCOMPARE(mode(chemin(QStringLiteral("a"))), mode_t(0700));
    QCOMPARE(mode(dossier), mode_t(0700));
    for (const QString& nom :
         {QStringLiteral("notes.json"), QStringLiteral("notes.json.bak"), journal::NOM_JOURNAL})
        QCOMPARE(mode(QDir(dossier).filePath(nom)), mode_t(0600));
    // An existing folder keeps the mode its user gave it.
    ::chmod(QFile::encodeName(dossier).constData(), 0750);
    fichiers::creer_dossier(dossier);
    QCOMPARE(mode(dossier), mode_t(0750));
#endif
}

void TestDepot::charger_temporaire_plus_recent_data()
{
    QTest::addColumn<int>("age_tmp"); // seconds after the main file
    QTest::addColumn<bool>("complet");
    QTest::addColumn<bool>("repris");

    // The renames of the last write failed: the temporary file holds the newest state.
    QTest::newRow("newer and complete") << 5 << true << true;
    QTest::newRow("newer but cut short") << 5 << false << false;
    QTest::newRow("older") << -5 << true << false;
}

void TestDepot::charger_temporaire_plus_recent()
{
    QFETCH(int, age_tmp);
    QFETCH(bool, complet);
    QFETCH(bool, repris);
    const Etat principal = etat_avec(QStringLiteral("principal"));
    const Etat dernier = etat_avec(QStringLiteral("dernier"));
    QVERIFY(ecrire(QStringLiteral("notes.json"), octets(principal)));
    QVERIFY(ecrire(QStringLiteral("notes.json.tmp"),
                   complet ? octets(dernier) : octets(dernier).left(40)));
    QFile tmp(chemin(QStringLiteral("notes.json.tmp")));
    QVERIFY(tmp.open(QIODevice::ReadWrite));
    QVERIFY(tmp.setFileTime(
        QFileInfo(chemin(QStringLiteral("notes.json"))).lastModified().addSecs(age_tmp),
        QFileDevice::FileModificationTime));
    tmp.close();

    Depot depot(_dossier->path());
    const auto [etat, incident] = depot.charger();

    QVERIFY(!incident);
    if (!repris) {
        QVERIFY(etat == principal);
        QCOMPARE(enregistrements(), QStringList());
        return;
    }
    QVERIFY(etat == dernier);
    QCOMPARE(enregistrements(),
             QStringList{QStringLiteral(
                             "WARNING memoli.depot: fichier principal plus ancien, état repris de ")
                         + QDir::toNativeSeparators(depot.chemin_tmp())});
    // In the main file's place, the older main file as the backup.
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(dernier));
    QCOMPARE(lire(QStringLiteral("notes.json.bak")), octets(principal));
    QVERIFY(!QFile::exists(depot.chemin_tmp()));
}

// --- Deferred saving

void TestDepot::differer_une_rafale()
{
    Depot depot(_dossier->path());
    auto minuteur = std::make_unique<FauxMinuteur>();
    FauxMinuteur& m = *minuteur;
    Differeur differeur(depot, std::move(minuteur));
    Etat etat = etat_avec(QStringLiteral("a"));

    for (int i = 0; i < 10; ++i) {
        differeur.demander(etat);
        QVERIFY(m.actif);
        QCOMPARE(m.delai, DELAI_SAUVEGARDE_MS);
    }
    QCOMPARE(m.demarrages, 10);
    QCOMPARE(fichiers_presents(), QStringList());

    // Nothing is copied at the request: what the state holds when the timer fires is written.
    etat.notes.front().texte = QStringLiteral("abc");
    m.expirer();
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(etat));
    // One write only: a second one would have made a backup.
    QCOMPARE(fichiers_presents(), QStringList{QStringLiteral("notes.json")});

    differeur.forcer();
    QCOMPARE(fichiers_presents(), QStringList{QStringLiteral("notes.json")});
}

void TestDepot::forcer_ecrit_aussitot()
{
    Depot depot(_dossier->path());
    auto minuteur = std::make_unique<FauxMinuteur>();
    FauxMinuteur& m = *minuteur;
    Differeur differeur(depot, std::move(minuteur), 50);
    Etat etat = etat_avec(QStringLiteral("a"));

    differeur.forcer();
    QCOMPARE(fichiers_presents(), QStringList());

    differeur.demander(etat);
    QCOMPARE(m.delai, 50);
    QVERIFY(differeur.forcer());
    QVERIFY(!m.actif);
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(etat));
    m.expirer();
    QCOMPARE(fichiers_presents(), QStringList{QStringLiteral("notes.json")});
}

void TestDepot::ecriture_echouee_journalisee_une_fois()
{
    Depot depot(_dossier->path());
    auto minuteur = std::make_unique<FauxMinuteur>();
    FauxMinuteur& m = *minuteur;
    Differeur differeur(depot, std::move(minuteur));
    int signalements = 0;
    differeur.sur_echec([&signalements] { ++signalements; });
    Etat etat = etat_avec(QStringLiteral("avant"));
    depot.enregistrer(etat);

    // A folder in the temporary file's place makes the first step fail, even for root.
    QVERIFY(QDir(_dossier->path()).mkdir(QStringLiteral("notes.json.tmp")));
    etat.notes.front().texte = QStringLiteral("après");
    QVERIFY_THROWS_EXCEPTION(std::system_error, depot.enregistrer(etat));

    differeur.demander(etat);
    m.expirer();
    QStringList details;
    QCOMPARE(
        enregistrements(&details),
        QStringList{QStringLiteral("ERROR memoli.depot: échec de l'enregistrement des notes")});
    QVERIFY2(details.first().contains(QStringLiteral("notes.json.tmp")),
             qPrintable(details.first()));
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(etat_avec(QStringLiteral("avant"))));

    QCOMPARE(signalements, 1);

    // Not retried, and nothing left pending.
    QVERIFY(!m.actif);
    differeur.forcer();
    QCOMPARE(enregistrements().size(), 1);
    // A forced write says that it failed: the program's stop must not pass for a clean one.
    differeur.demander(etat);
    QVERIFY(!differeur.forcer());
    QCOMPARE(enregistrements().size(), 2);

    // The user is told once for a run of failures.
    differeur.demander(etat);
    m.expirer();
    QCOMPARE(enregistrements().size(), 3);
    QCOMPARE(signalements, 1);

    // The next request writes the whole state again, which ends the run.
    QVERIFY(QDir(_dossier->path()).rmdir(QStringLiteral("notes.json.tmp")));
    differeur.demander(etat);
    m.expirer();
    QCOMPARE(lire(QStringLiteral("notes.json")), octets(etat));
    QCOMPARE(enregistrements().size(), 3);
    QVERIFY(QDir(_dossier->path()).mkdir(QStringLiteral("notes.json.tmp")));
    differeur.demander(etat);
    m.expirer();
    QCOMPARE(signalements, 2);
}

QTEST_GUILESS_MAIN(TestDepot)
#include "TestDepot.moc"
