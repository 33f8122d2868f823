// The state file changed behind the running program's back, as a sync tool or a hand edit
// does it, while a note is being typed into.

#include "e2e.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
{"id": "a", "texte": "alpha", "x": 300, "y": 200, "largeur": 240, "hauteur": 200},
{"id": "b", "texte": "beta", "x": 900, "y": 200, "largeur": 240, "hauteur": 200}
], "corbeille": []})";

QString texte(const QJsonDocument& etat, const QString& id)
{
    for (const QJsonValue& n : etat.object().value(u"notes").toArray())
        if (n.toObject().value(u"id").toString() == id)
            return n.toObject().value(u"texte").toString();
    return {};
}

void changer_texte(QJsonObject& etat, const QString& id, const QString& texte)
{
    QJsonArray notes = etat.value(u"notes").toArray();
    for (QJsonValueRef n : notes)
        if (n.toObject().value(u"id").toString() == id) {
            QJsonObject o = n.toObject();
            o.insert(QStringLiteral("texte"), texte);
            n = o;
        }
    etat.insert(QStringLiteral("notes"), notes);
}

} // namespace

class TestSynchroE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void remplace_pendant_la_frappe_data();
    void remplace_pendant_la_frappe();
    void copie_de_conflit_data();
    void copie_de_conflit();
    void dossier_choisi_data();
    void dossier_choisi();
    void dossier_deja_rempli();
    void dossier_local_supprime_data();
    void dossier_local_supprime();
    void dossier_choisi_disparu();
    void arret_sans_enregistrement();

private:
    // Clicks into note a, the caret at the end of its text.
    void entrer_dans_a();
    void taper(const QString& texte);

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Accessibilite> _a11y;
    std::unique_ptr<Memoli> _memoli;
};

void TestSynchroE2e::initTestCase()
{
    // A tray host, for the notice after a merge with two versions kept; the accessibility
    // bus, to find the settings' buttons.
    ServeurX::Options options;
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
}

void TestSynchroE2e::init()
{
    _memoli = std::make_unique<Memoli>(*_x);
}

void TestSynchroE2e::cleanup()
{
    _memoli.reset();
}

void TestSynchroE2e::taper(const QString& texte)
{
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), texte});
}

void TestSynchroE2e::entrer_dans_a()
{
    xdotool(*_x, {QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300"),
                  QStringLiteral("click"), QStringLiteral("1")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
}

void TestSynchroE2e::remplace_pendant_la_frappe_data()
{
    QTest::addColumn<bool>("sur_place");
    // A sync tool writes a temporary file and renames it over, or rewrites the file in place,
    // which leaves it half written for a while.
    QTest::newRow("renamed over") << false;
    QTest::newRow("rewritten in place") << true;
}

void TestSynchroE2e::remplace_pendant_la_frappe()
{
    QFETCH(bool, sur_place);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);

    // Into note a, the caret at the end of its text.
    xdotool(*_x, {QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300"),
                  QStringLiteral("click"), QStringLiteral("1")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    taper(QStringLiteral(" un"));
    QVERIFY(attendre(
        [&] { return texte(_memoli->etat(), QStringLiteral("a")) == QStringLiteral("alpha un"); }));

    // Another machine's version: a title above note a, note b changed, a note c added.
    QJsonObject autre = _memoli->etat().object();
    changer_texte(autre, QStringLiteral("a"), QStringLiteral("Titre\nalpha un"));
    changer_texte(autre, QStringLiteral("b"), QStringLiteral("beta d'ailleurs"));
    QJsonArray notes = autre.value(u"notes").toArray();
    notes.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("c")},
                             {QStringLiteral("texte"), QStringLiteral("gamma")},
                             {QStringLiteral("x"), 300},
                             {QStringLiteral("y"), 600}});
    autre.insert(QStringLiteral("notes"), notes);
    const QByteArray octets = QJsonDocument(autre).toJson();
    const QString chemin = _memoli->fichier(QStringLiteral("notes.json"));
    if (sur_place) {
        QFile f(chemin);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(octets.left(octets.size() / 2)) > 0);
        QVERIFY(f.flush());
        // Long enough for the program to find it half written, more than once.
        QTest::qWait(1500);
        QVERIFY(f.write(octets.mid(octets.size() / 2)) > 0);
        f.close();
    } else {
        const QString tmp = chemin + QStringLiteral(".synchro");
        QVERIFY(ecrire_fichier(tmp, octets));
        QVERIFY(
            std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(chemin).constData())
            == 0);
    }
    // Merged: note c has its window.
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 3).size(), 3);

    // The caret stayed at the end of note a, which now has its title.
    taper(QStringLiteral(" deux"));
    QVERIFY(attendre([&] {
        return texte(_memoli->etat(), QStringLiteral("a"))
            == QStringLiteral("Titre\nalpha un deux");
    }));
    const QJsonDocument etat = _memoli->etat();
    QCOMPARE(texte(etat, QStringLiteral("b")), QStringLiteral("beta d'ailleurs"));
    QCOMPARE(texte(etat, QStringLiteral("c")), QStringLiteral("gamma"));
    // The half-written file was never set aside.
    QCOMPARE(QDir(_memoli->dossier_donnees())
                 .entryList({QStringLiteral("notes.json.corrompu-*")}, QDir::Files)
                 .size(),
             0);

    // The undo history is whole: the typing after the merge is undone.
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+z")});
    QVERIFY(attendre([&] {
        const QString t = texte(_memoli->etat(), QStringLiteral("a"));
        return t.startsWith(QStringLiteral("Titre\nalpha un")) && !t.endsWith(u'x');
    }));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestSynchroE2e::copie_de_conflit_data()
{
    QTest::addColumn<bool>("avant_le_lancement");
    QTest::newRow("left while running") << false;
    QTest::newRow("left before the start") << true;
}

void TestSynchroE2e::copie_de_conflit()
{
    QFETCH(bool, avant_le_lancement);
    // The other machine's state: note a changed, note b as it was, a note d added.
    QByteArray copie = ETAT;
    copie.replace(R"("texte": "alpha")", R"("texte": "alpha d'ailleurs")");
    copie.replace(R"(], "corbeille")",
                  R"(, {"id": "d", "texte": "delta", "x": 600, "y": 600}], "corbeille")");
    const QString nom = QStringLiteral("notes.sync-conflict-20260102-153000-ABCDEFG.json");
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    if (avant_le_lancement)
        QVERIFY(_memoli->ecrire(nom, copie));
    _memoli->lancer();
    QVERIFY(!attendre_icone(*_x).isEmpty());
    if (!avant_le_lancement) {
        QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);
        // As the sync tool does: written aside, then renamed into the folder.
        QVERIFY(_memoli->ecrire(QStringLiteral(".syncthing.tmp"), copie));
        QVERIFY(QFile::rename(_memoli->fichier(QStringLiteral(".syncthing.tmp")),
                              _memoli->fichier(nom)));
    }
    // a, the other version of a beside it, b, d.
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 4).size(), 4);
    QVERIFY(attendre([&] { return notices(*_x).size() == 1; }));
    QVERIFY(attendre([&] {
        const QJsonDocument etat = _memoli->etat();
        QStringList textes;
        for (const QJsonValue& n : etat.object().value(u"notes").toArray())
            textes << n.toObject().value(u"texte").toString();
        return textes
            == QStringList{QStringLiteral("alpha"), QStringLiteral("alpha d'ailleurs (conflit)"),
                           QStringLiteral("beta"), QStringLiteral("delta")};
    }));
    // Moved aside, whole, never deleted.
    QVERIFY(!QFile::exists(_memoli->fichier(nom)));
    QCOMPARE(_memoli->lire(QStringLiteral("conflits-fusionnes/") + nom), copie);
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestSynchroE2e::dossier_choisi_data()
{
    QTest::addColumn<bool>("accessible");
    QTest::newRow("usable") << true;
    // A sync tool's drive not mounted: the local notes, and the user is told.
    QTest::newRow("missing") << false;
}

void TestSynchroE2e::dossier_choisi()
{
    QFETCH(bool, accessible);
    QTemporaryDir synchro;
    const QString dossier = synchro.filePath(QStringLiteral("Notes"));
    if (accessible)
        QVERIFY(QDir().mkpath(dossier));
    // The choice, where the platform keeps per-user settings.
    QVERIFY(ecrire_fichier(_memoli->dossier_configuration() + QStringLiteral("/Memoli/Memoli.conf"),
                           "[donnees]\ndossier=" + dossier.toUtf8() + '\n'));
    QByteArray ailleurs = ETAT;
    ailleurs.replace(R"("texte": "alpha")", R"("texte": "alpha synchronisée")");
    if (accessible)
        QVERIFY(ecrire_fichier(dossier + QStringLiteral("/notes.json"), ailleurs));
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);
    QVERIFY(_memoli->terminer(SIGTERM));

    const QString journal = QString::fromUtf8(_memoli->lire(QStringLiteral("journal.log")));
    if (accessible) {
        // Read and written there; the journal stays local, and so does the local file.
        QCOMPARE(
            texte(QJsonDocument::fromJson(lire_fichier(dossier + QStringLiteral("/notes.json"))),
                  QStringLiteral("a")),
            QStringLiteral("alpha synchronisée"));
        QCOMPARE(_memoli->lire(QStringLiteral("notes.json")), ETAT);
        QVERIFY(!QFile::exists(dossier + QStringLiteral("/journal.log")));
    } else {
        QVERIFY2(journal.contains(
                     QStringLiteral("Le dossier des notes %1 est inaccessible").arg(dossier)),
                 qPrintable(journal));
        QCOMPARE(texte(_memoli->etat(), QStringLiteral("a")), QStringLiteral("alpha"));
        QVERIFY(!QFile::exists(dossier));
    }
}

void TestSynchroE2e::dossier_deja_rempli()
{
    // The other machine's notes, already carried into the folder by a sync tool: note a
    // written differently there, a note c of its own.
    QTemporaryDir synchro;
    const QString dossier = synchro.filePath(QStringLiteral("Notes"));
    QVERIFY(QDir().mkpath(dossier));
    QByteArray ailleurs = ETAT;
    ailleurs.replace(R"("texte": "alpha")", R"("texte": "alpha d'ailleurs")");
    ailleurs.replace(R"(], "corbeille")",
                     R"(, {"id": "c", "texte": "gamma", "x": 600, "y": 600}], "corbeille")");
    QVERIFY(ecrire_fichier(dossier + QStringLiteral("/notes.json"), ailleurs));
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    const QString icone = attendre_icone(*_x);
    QVERIFY2(!icone.isEmpty(), "no tray icon");
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);

    // A note made here just before moving.
    const QStringList avant = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2);
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, QStringLiteral("Nouvelle note")));
    QStringList apres = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 3);
    for (const QString& f : avant)
        apres.removeAll(f);
    QCOMPARE(apres.size(), 1);
    const QPoint milieu = geometrie(*_x, apres.front()).center();
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(milieu.x()),
                  QString::number(milieu.y()), QStringLiteral("click"), QStringLiteral("1")});
    taper(QStringLiteral("ici"));
    QVERIFY(attendre([&] { return _memoli->lire(QStringLiteral("notes.json")).contains("ici"); }));

    // As the user does it: the settings, the folder button, the folder chooser.
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, QStringLiteral("Réglages…")));
    QVERIFY(!attendre_fenetres(*_x, QStringLiteral("^Réglages des memoli$"), 1, 20000).isEmpty());
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Dossier des notes…")));
    const QStringList choix =
        attendre_fenetres(*_x, QStringLiteral("^Dossier des notes$"), 1, 20000);
    QVERIFY(!choix.isEmpty());
    const QRect g = geometrie(*_x, choix.front());
    const auto ferme = [&] {
        return attendre(
            [&] {
                return attendre_fenetres(*_x, QStringLiteral("^Dossier des notes$"), 1, 0)
                    .isEmpty();
            },
            15000);
    };
    // The chooser shows before its field has the focus, and a slow build may still be taking
    // keys in: the field is clicked, and the path typed again until the chooser takes it.
    // Return may first only close the completion's list, or the "not found" message of a path
    // typed half into the list of files.
    bool choisi = false;
    for (int essai = 0; essai < 3 && !choisi; ++essai) {
        xdotool(*_x,
                {QStringLiteral("mousemove"), QString::number(g.x() + 320),
                 QString::number(g.bottom() - 54), QStringLiteral("click"), QStringLiteral("1")});
        xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        taper(dossier);
        xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
        choisi = ferme();
        if (!choisi) {
            xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
            choisi = ferme();
        }
    }
    QVERIFY(choisi);
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("OK")));

    // Both machines' notes there, each text whole; the other version of a beside it.
    const auto textes = [&] {
        QStringList liste;
        const QJsonDocument etat =
            QJsonDocument::fromJson(lire_fichier(dossier + QStringLiteral("/notes.json")));
        for (const QJsonValue& n : etat.object().value(u"notes").toArray())
            liste << n.toObject().value(u"texte").toString();
        liste.sort();
        return liste;
    };
    QVERIFY2(attendre([&] {
                 return textes()
                     == QStringList{
                         QStringLiteral("alpha"), QStringLiteral("alpha d'ailleurs (conflit)"),
                         QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("ici")};
             }),
             qPrintable(textes().join(u'|')));
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 5).size(), 5);
    QVERIFY(attendre([&] { return notices(*_x).size() == 1; }));
    // The old folder keeps its file, the journal stays local, the choice is remembered.
    QCOMPARE(_memoli->etat().object().value(u"notes").toArray().size(), 3);
    QVERIFY(!QFile::exists(dossier + QStringLiteral("/journal.log")));
    QVERIFY(_memoli->terminer(SIGTERM));
    QVERIFY(QString::fromUtf8(lire_fichier(_memoli->dossier_configuration()
                                           + QStringLiteral("/Memoli/Memoli.conf")))
                .contains(QStringLiteral("dossier=") + dossier));
}

void TestSynchroE2e::dossier_local_supprime_data()
{
    QTest::addColumn<bool>("frappe_ensuite");
    QTest::newRow("typing after the removal") << true;
    QTest::newRow("quit right after the removal") << false;
}

void TestSynchroE2e::dossier_local_supprime()
{
    QFETCH(bool, frappe_ensuite);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);
    entrer_dans_a();
    taper(QStringLiteral(" un"));
    QVERIFY(attendre(
        [&] { return texte(_memoli->etat(), QStringLiteral("a")) == QStringLiteral("alpha un"); }));

    // Removed with everything in it, the journal too.
    QVERIFY(QDir(_memoli->dossier_donnees()).removeRecursively());
    QString attendu = QStringLiteral("alpha un");
    if (frappe_ensuite) {
        taper(QStringLiteral(" deux"));
        attendu += QStringLiteral(" deux");
        QVERIFY(attendre([&] { return texte(_memoli->etat(), QStringLiteral("a")) == attendu; }));
    }
    QVERIFY(_memoli->terminer(SIGTERM));

    QCOMPARE(texte(_memoli->etat(), QStringLiteral("a")), attendu);
    QCOMPARE(texte(_memoli->etat(), QStringLiteral("b")), QStringLiteral("beta"));
    const QString journal = QString::fromUtf8(_memoli->lire(QStringLiteral("journal.log")));
    QVERIFY2(journal.contains(QStringLiteral("dossier des notes disparu, recréé : ")
                              + _memoli->dossier_donnees()),
             qPrintable(journal));
    QVERIFY2(!journal.contains(QStringLiteral(" ERROR ")), qPrintable(journal));
}

void TestSynchroE2e::dossier_choisi_disparu()
{
    QTemporaryDir synchro;
    const QString dossier = synchro.filePath(QStringLiteral("Notes"));
    const QString chemin = dossier + QStringLiteral("/notes.json");
    QVERIFY(QDir().mkpath(dossier));
    QVERIFY(ecrire_fichier(chemin, ETAT));
    QVERIFY(ecrire_fichier(_memoli->dossier_configuration() + QStringLiteral("/Memoli/Memoli.conf"),
                           "[donnees]\ndossier=" + dossier.toUtf8() + '\n'));
    // The local file as the move to the chosen folder left it: a note deleted since.
    QByteArray avant_le_choix = ETAT;
    avant_le_choix.replace(R"(], "corbeille")",
                           R"(, {"id": "z", "texte": "effacée depuis"}], "corbeille")");
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), avant_le_choix));
    _memoli->lancer();
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);
    QVERIFY(!attendre_icone(*_x).isEmpty());
    const auto la_bas = [&](const QString& id) {
        return texte(QJsonDocument::fromJson(lire_fichier(chemin)), id);
    };
    entrer_dans_a();
    taper(QStringLiteral(" un"));
    QVERIFY(attendre([&] { return la_bas(QStringLiteral("a")) == QStringLiteral("alpha un"); }));
    const QByteArray dernier_ecrit = lire_fichier(chemin);

    // The sync tool's share dropped: the typing goes to the local folder, written over, and
    // the user is told.
    QVERIFY(QDir(dossier).removeRecursively());
    taper(QStringLiteral(" deux"));
    QVERIFY(attendre([&] {
        return texte(_memoli->etat(), QStringLiteral("a")) == QStringLiteral("alpha un deux");
    }));
    QCOMPARE(_memoli->etat().object().value(u"notes").toArray().size(), 2);
    QVERIFY(attendre([&] { return notices(*_x).size() == 1; }));
    QVERIFY(!QFile::exists(dossier));
    QVERIFY2(QString::fromUtf8(_memoli->lire(QStringLiteral("journal.log")))
                 .contains(QStringLiteral("Le dossier des notes %1 a disparu : les notes sont "
                                          "enregistrées dans le dossier local %2 jusqu'à son "
                                          "retour.")
                               .arg(dossier, _memoli->dossier_donnees())),
             _memoli->lire(QStringLiteral("journal.log")).constData());

    // Back, with a change the other machine made meanwhile to what was last written there:
    // both are kept, without a conflict.
    QByteArray ailleurs = dernier_ecrit;
    ailleurs.replace(R"("texte": "beta")", R"("texte": "beta d'ailleurs")");
    QVERIFY(ailleurs != dernier_ecrit);
    // Whole at once, as a drive mounted again: no look finds the folder without its file.
    const QString pret = dossier + QStringLiteral(".pret");
    QVERIFY(QDir().mkpath(pret));
    QVERIFY(ecrire_fichier(pret + QStringLiteral("/notes.json"), ailleurs));
    QVERIFY(QDir().rename(pret, dossier));
    QVERIFY(attendre(
        [&] {
            return la_bas(QStringLiteral("a")) == QStringLiteral("alpha un deux")
                && la_bas(QStringLiteral("b")) == QStringLiteral("beta d'ailleurs");
        },
        30000));
    QCOMPARE(
        QJsonDocument::fromJson(lire_fichier(chemin)).object().value(u"notes").toArray().size(), 2);
    QVERIFY(attendre([&] {
        return _memoli->lire(QStringLiteral("journal.log"))
            .contains(QStringLiteral("Le dossier des notes %1 est revenu").arg(dossier).toUtf8());
    }));
    // And the notes are written there again.
    taper(QStringLiteral(" trois"));
    QVERIFY(attendre(
        [&] { return la_bas(QStringLiteral("a")) == QStringLiteral("alpha un deux trois"); }));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(la_bas(QStringLiteral("b")), QStringLiteral("beta d'ailleurs"));
}

void TestSynchroE2e::arret_sans_enregistrement()
{
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2).size(), 2);
    QVERIFY(_memoli->attendre_demarrage());
    // A file where the data folder was: it cannot be made again.
    QVERIFY(QDir(_memoli->dossier_donnees()).removeRecursively());
    QVERIFY(ecrire_fichier(_memoli->dossier_donnees(), "occupé"));
    entrer_dans_a();
    taper(QStringLiteral(" perdu"));
    QVERIFY(_memoli->terminer(SIGTERM, 1));
    QVERIFY2(_memoli->processus().readAllStandardError().contains(
                 "Memoli s'est arrêté sans pouvoir enregistrer les notes."),
             "nothing said why");
}

QTEST_GUILESS_MAIN(TestSynchroE2e)
#include "TestSynchroE2e.moc"
