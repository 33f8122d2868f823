#include "app.h"
#include "gestionnaire.h"
#include "journal.h"
#include "raccourci.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

// The "native message" of the test double: a press of the shortcut `identifiant`.
struct Appui
{
    int identifiant;
};
const QByteArray TYPE_APPUI = QByteArrayLiteral("memoli_test_appui");

// The journal names the system that refused, as its developers know it.
#ifdef Q_OS_WIN
const QString SYSTEME = QStringLiteral("RegisterHotKey");
#else
const QString SYSTEME = QStringLiteral("X11");
#endif

// Stands for the window system: like it, it refuses a combination held already, by another
// program or by another id of this one.
class SystemeSimule : public PlateformeRaccourcis
{
public:
    bool enregistrer(int identifiant, unsigned modificateurs, unsigned code) override
    {
        appels << QStringLiteral("enregistrer %1").arg(identifiant);
        const Combinaison combinaison{modificateurs, code};
        if (ailleurs.contains(combinaison) || tenues.values().contains(combinaison))
            return false;
        tenues[identifiant] = combinaison;
        return true;
    }
    void liberer(int identifiant) override
    {
        appels << QStringLiteral("liberer %1").arg(identifiant);
        tenues.remove(identifiant);
    }
    std::optional<int> identifiant_presse(const QByteArray& type, void* message) override
    {
        if (type != TYPE_APPUI)
            return std::nullopt;
        return static_cast<const Appui*>(message)->identifiant;
    }

    QStringList appels;
    QMap<int, Combinaison> tenues;
    QList<Combinaison> ailleurs; // held by other programs
};

Combinaison lue(const char* texte)
{
    return *analyser_combinaison(QString::fromUtf8(texte));
}

// What the platform's message loop does with each native message.
bool distribuer(const QByteArray& type, void* message, qintptr* resultat)
{
    return QAbstractEventDispatcher::instance()->filterNativeEvent(type, message, resultat);
}

} // namespace

class TestRaccourci : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enregistrer_remplace();
    void refus_et_illisible();
    void avertissements_data();
    void avertissements();
    void poser_echange_les_combinaisons();
    void poser_rapporte_les_refus();
    void filtre();
    void liberer_tout_deux_fois();
    void rapports_tardifs();
    void sans_connexion_x11();
    void texte_du_refus();
    void echec_dans_le_filtre();
    void application_de_bout_en_bout();

private:
    QString journal() const;

    std::unique_ptr<QTemporaryDir> _dossier;
    SystemeSimule* _plateforme = nullptr;
    std::unique_ptr<RaccourcisGlobaux> _raccourcis;
};

void TestRaccourci::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    QVERIFY(_dossier->isValid());
    qputenv("APPDATA", _dossier->path().toLocal8Bit());
    const QString donnees = _dossier->filePath(QStringLiteral("MemoliDesk"));
    QDir().mkpath(donnees);
    journal::configurer(donnees);
    auto plateforme = std::make_unique<SystemeSimule>();
    _plateforme = plateforme.get();
    _raccourcis = std::make_unique<RaccourcisGlobaux>(std::move(plateforme));
}

void TestRaccourci::cleanup()
{
    _raccourcis.reset();
    _dossier.reset();
}

QString TestRaccourci::journal() const
{
    QFile f(_dossier->filePath(QStringLiteral("MemoliDesk/journal.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TestRaccourci::enregistrer_remplace()
{
    QVERIFY(_raccourcis->enregistrer(ID_MASQUER, QStringLiteral("Ctrl+Alt+N")));
    QVERIFY(_raccourcis->enregistrer(ID_MASQUER, QStringLiteral("Ctrl+Alt+B")));
    // Released before each registration: the old combination does not stay active beside.
    QCOMPARE(_plateforme->appels,
             (QStringList{QStringLiteral("liberer 1"), QStringLiteral("enregistrer 1"),
                          QStringLiteral("liberer 1"), QStringLiteral("enregistrer 1")}));
    QCOMPARE(_plateforme->tenues, (QMap<int, Combinaison>{{ID_MASQUER, lue("Ctrl+Alt+B")}}));
    QCOMPARE(_raccourcis->enregistres(), QList<int>{ID_MASQUER});
}

void TestRaccourci::refus_et_illisible()
{
    _plateforme->ailleurs << lue("Ctrl+Alt+K");
    QVERIFY(_raccourcis->enregistrer(ID_NOUVELLE, QStringLiteral("Ctrl+Alt+Shift+N")));
    QVERIFY(_raccourcis->enregistrer(ID_MASQUER, QStringLiteral("Ctrl+Alt+N")));

    // Refused: the id holds nothing until it is placed again, and stays listed.
    QVERIFY(!_raccourcis->enregistrer(ID_NOUVELLE, QStringLiteral("Ctrl+Alt+K")));
    QVERIFY(!_plateforme->tenues.contains(ID_NOUVELLE));
    QCOMPARE(_raccourcis->enregistres(), (QList<int>{ID_NOUVELLE, ID_MASQUER}));

    // Unreadable: no call reaches the system and the id keeps its combination.
    const auto appels = _plateforme->appels;
    QVERIFY(!_raccourcis->enregistrer(ID_MASQUER, QStringLiteral("Strg+N")));
    QCOMPARE(_plateforme->appels, appels);
    QCOMPARE(_plateforme->tenues.value(ID_MASQUER), lue("Ctrl+Alt+N"));
}

void TestRaccourci::avertissements_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("message");

    QTest::newRow("défaut refusé")
        << QStringLiteral("Ctrl+Alt+N")
        << SYSTEME + QStringLiteral(" a refusé 'Ctrl+Alt+N' (déjà prise ?)");
    QTest::newRow("tabulation refusée")
        << QStringLiteral("Ctrl+\tÉ")
        << SYSTEME + QStringLiteral(" a refusé 'Ctrl+\\tÉ' (déjà prise ?)");
    QTest::newRow("apostrophe illisible")
        << QStringLiteral("Ctrl+'") << QStringLiteral("combinaison illisible : \"Ctrl+'\"");
    QTest::newRow("contrôles illisibles")
        << QStringLiteral("Ctrl+\\\x01\n")
        << QStringLiteral("combinaison illisible : 'Ctrl+\\\\\\x01\\n'");
}

void TestRaccourci::avertissements()
{
    QFETCH(QString, texte);
    QFETCH(QString, message);
    _plateforme->ailleurs << lue("Ctrl+Alt+N") << lue("Ctrl+É");
    QVERIFY(!_raccourcis->enregistrer(ID_MASQUER, texte));
    const QString ligne = QStringLiteral(" WARNING memoli.raccourci: ") + message;
    const QStringList lignes = journal().split(QRegularExpression(QStringLiteral("\r?\n")));
    QVERIFY2(std::any_of(lignes.begin(), lignes.end(),
                         [&](const QString& l) { return l.endsWith(ligne); }),
             qPrintable(journal()));
}

void TestRaccourci::poser_echange_les_combinaisons()
{
    const QString masquer = QStringLiteral("Ctrl+Alt+N");
    const QString nouvelle = QStringLiteral("Ctrl+Alt+Shift+N");
    QCOMPARE(_raccourcis->poser({{ID_MASQUER, masquer}, {ID_NOUVELLE, nouvelle}}), QStringList());
    _plateforme->appels.clear();

    // Each id asks for the combination that the other one held: both are let go first.
    QCOMPARE(_raccourcis->poser({{ID_MASQUER, nouvelle}, {ID_NOUVELLE, masquer}}), QStringList());
    QCOMPARE(_plateforme->appels,
             (QStringList{QStringLiteral("liberer 1"), QStringLiteral("liberer 2"),
                          QStringLiteral("enregistrer 1"), QStringLiteral("enregistrer 2")}));
    QCOMPARE(_plateforme->tenues, (QMap<int, Combinaison>{{ID_MASQUER, lue("Ctrl+Alt+Shift+N")},
                                                          {ID_NOUVELLE, lue("Ctrl+Alt+N")}}));
}

void TestRaccourci::poser_rapporte_les_refus()
{
    QCOMPARE(_raccourcis->poser({{ID_MASQUER, QStringLiteral("Ctrl+Alt+N")},
                                 {ID_NOUVELLE, QStringLiteral("Ctrl+Alt+Shift+N")}}),
             QStringList());
    _plateforme->ailleurs << lue("Ctrl+Alt+J");

    // Unreadable first (the id keeps its combination), refused second, in that order.
    QCOMPARE(_raccourcis->poser({{ID_MASQUER, QStringLiteral("Ctrl+Espace")},
                                 {ID_NOUVELLE, QStringLiteral("ctrl+alt+j")}}),
             (QStringList{QStringLiteral("Ctrl+Espace"), QStringLiteral("ctrl+alt+j")}));
    QCOMPARE(_plateforme->tenues, (QMap<int, Combinaison>{{ID_MASQUER, lue("Ctrl+Alt+N")}}));

    // The same combination twice: the first id gets it.
    QCOMPARE(_raccourcis->poser({{ID_MASQUER, QStringLiteral("Ctrl+Alt+M")},
                                 {ID_NOUVELLE, QStringLiteral("Alt+Ctrl+m")}}),
             QStringList{QStringLiteral("Alt+Ctrl+m")});
    QCOMPARE(_plateforme->tenues, (QMap<int, Combinaison>{{ID_MASQUER, lue("Ctrl+Alt+M")}}));
    QCOMPARE(_raccourcis->enregistres(), (QList<int>{ID_MASQUER, ID_NOUVELLE}));
}

void TestRaccourci::filtre()
{
    QVERIFY(_raccourcis->enregistrer(ID_NOUVELLE, QStringLiteral("Ctrl+Alt+Shift+N")));
    qApp->installNativeEventFilter(_raccourcis.get());
    QSignalSpy declenches(_raccourcis.get(), &RaccourcisGlobaux::declenche);

    Appui listee{ID_NOUVELLE};
    Appui non_listee{ID_MASQUER};
    Appui inconnue{3};
    int autre = 0;
    const struct
    {
        QByteArray type;
        void* message;
    } messages[] = {{TYPE_APPUI, &listee},
                    {TYPE_APPUI, &non_listee},
                    {TYPE_APPUI, &inconnue},
                    {QByteArrayLiteral("autre"), &autre}};
    for (const auto& [type, message] : messages) {
        qintptr resultat = 42;
        QVERIFY(!distribuer(type, message, &resultat));
        QCOMPARE(resultat, qintptr(0));
    }
    QCOMPARE(declenches.size(), 1);
    QCOMPARE(declenches.front().front().toInt(), ID_NOUVELLE);
}

void TestRaccourci::liberer_tout_deux_fois()
{
    QVERIFY(_raccourcis->enregistrer(ID_NOUVELLE, QStringLiteral("Ctrl+Alt+Shift+N")));
    QVERIFY(_raccourcis->enregistrer(ID_MASQUER, QStringLiteral("Ctrl+Alt+N")));
    _plateforme->appels.clear();

    _raccourcis->liberer_tout();
    QCOMPARE(_plateforme->appels,
             (QStringList{QStringLiteral("liberer 2"), QStringLiteral("liberer 1")}));
    QVERIFY(_plateforme->tenues.isEmpty());
    QVERIFY(_raccourcis->enregistres().isEmpty());
    _raccourcis->liberer_tout();
    QCOMPARE(_plateforme->appels.size(), 2);

    QSignalSpy declenches(_raccourcis.get(), &RaccourcisGlobaux::declenche);
    Appui appui{ID_MASQUER};
    qintptr resultat = 0;
    QVERIFY(!_raccourcis->nativeEventFilter(TYPE_APPUI, &appui, &resultat));
    QCOMPARE(declenches.size(), 0);
}

void TestRaccourci::rapports_tardifs()
{
    // A platform that answers over the bus reports presses, refusals and the desktop's words
    // after the calls have returned.
    QCOMPARE(_raccourcis->poser({{ID_MASQUER, QStringLiteral("Ctrl+Alt+N")},
                                 {ID_NOUVELLE, QStringLiteral("ctrl+alt+shift+n")}}),
             QStringList());
    QSignalSpy declenches(_raccourcis.get(), &RaccourcisGlobaux::declenche);
    QSignalSpy refusees(_raccourcis.get(), &RaccourcisGlobaux::refusees);

    emit _plateforme->presse(ID_NOUVELLE);
    emit _plateforme->presse(3);
    QCOMPARE(declenches.size(), 1);
    QCOMPARE(declenches.front().front().toInt(), ID_NOUVELLE);

    // Named by the texts they were given, the hide/show one first, like a refusal at once, and
    // by who refused them: the desktop knows nothing of another program holding the keys.
    emit _plateforme->refusees({ID_NOUVELLE, ID_MASQUER}, Refus::Bureau);
    QCOMPARE(refusees.size(), 1);
    QCOMPARE(refusees.front().front().toStringList(),
             (QStringList{QStringLiteral("Ctrl+Alt+N"), QStringLiteral("ctrl+alt+shift+n")}));
    QCOMPARE(refusees.front().at(1).value<Refus>(), Refus::Bureau);
    QVERIFY2(journal().contains(
                 QStringLiteral("WARNING memoli.raccourci: le bureau a refusé 'ctrl+alt+shift+n'")),
             qPrintable(journal()));
    QVERIFY(!journal().contains(QStringLiteral("déjà prise")));

    const Declencheurs bureau{{ID_MASQUER, QStringLiteral("Super+M")}};
    emit _plateforme->decrits(bureau);
    QVERIFY(_raccourcis->declencheurs() == bureau);
    emit _plateforme->decrits(std::nullopt);
    QVERIFY(!_raccourcis->declencheurs());

    // A press on its way when the shortcuts were let go does nothing.
    _raccourcis->liberer_tout();
    emit _plateforme->presse(ID_MASQUER);
    QCOMPARE(declenches.size(), 1);
}

void TestRaccourci::sans_connexion_x11()
{
#ifndef Q_OS_LINUX
    QSKIP("X11 only");
#endif
    // Offscreen, like Wayland without XWayland: refused, and nothing breaks.
    const auto plateforme = plateforme_raccourcis();
    const Combinaison c = lue("Ctrl+Alt+N");
    QVERIFY(!plateforme->enregistrer(ID_MASQUER, c.modificateurs, c.code));
    plateforme->liberer(ID_MASQUER);
    QByteArray evenement(32, '\x02');
    QCOMPARE(
        plateforme->identifiant_presse(QByteArrayLiteral("xcb_generic_event_t"), evenement.data()),
        std::nullopt);
}

void TestRaccourci::texte_du_refus()
{
    // Named after the system as users know it: X11 means nothing to most of them.
#ifdef Q_OS_WIN
    QCOMPARE(texte_raccourcis_refuses(),
             QStringLiteral("Raccourci refusé par Windows (déjà pris ?) : "));
#else
    QCOMPARE(texte_raccourcis_refuses(),
             QStringLiteral("Raccourci refusé par le système (déjà pris ?) : "));
#endif
}

void TestRaccourci::echec_dans_le_filtre()
{
    QStringList notices;
    journal::installer_filet([&notices](const QString& message) { notices << message; });
    QVERIFY(_raccourcis->enregistrer(ID_MASQUER, QStringLiteral("Ctrl+Alt+N")));
    qApp->installNativeEventFilter(_raccourcis.get());
    connect(_raccourcis.get(), &RaccourcisGlobaux::declenche, this,
            [] { throw std::runtime_error("boom"); });

    // The platform calls the filters outside notify: nothing may come back up to it.
    Appui appui{ID_MASQUER};
    qintptr resultat = 0;
    QVERIFY_THROWS_NO_EXCEPTION(QVERIFY(!distribuer(TYPE_APPUI, &appui, &resultat)));
    QCOMPARE(notices, QStringList{QStringLiteral("std::runtime_error : boom")});
    QVERIFY(journal().contains(QStringLiteral("CRITICAL memoli: exception non rattrapée")));

    // And the program goes on.
    bool suite = false;
    QTimer::singleShot(0, this, [&suite] { suite = true; });
    QTRY_VERIFY(suite);
    journal::installer_filet({});
}

void TestRaccourci::application_de_bout_en_bout()
{
    // A shortcut setting that is not a text takes the default combination.
    QFile etat(_dossier->filePath(QStringLiteral("MemoliDesk/notes.json")));
    QVERIFY(etat.open(QIODevice::WriteOnly));
    etat.write(R"({"reglages": {"raccourci_masquer": 4, "raccourci_nouvelle": "Ctrl+Alt+Shift+N"},
                   "notes": [], "corbeille": []})");
    etat.close();
    auto plateforme = std::make_unique<SystemeSimule>();
    SystemeSimule& fausse = *plateforme;
    Guichet guichet(_dossier->filePath(QStringLiteral("canal")));
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet, nullptr, std::move(plateforme));
    application.demarrer();
    QCOMPARE(fausse.tenues, (QMap<int, Combinaison>{{ID_MASQUER, lue("Ctrl+Alt+N")},
                                                    {ID_NOUVELLE, lue("Ctrl+Alt+Shift+N")}}));

    // Presses come through the installed filter.
    Gestionnaire& gestionnaire = application.gestionnaire();
    Appui masquer{ID_MASQUER};
    Appui nouvelle{ID_NOUVELLE};
    qintptr resultat = 0;
    distribuer(TYPE_APPUI, &nouvelle, &resultat);
    QCOMPARE(application.etat().notes.size(), std::size_t(1));
    distribuer(TYPE_APPUI, &masquer, &resultat);
    QVERIFY(!gestionnaire.visible());
    // A new note while hidden shows them all.
    distribuer(TYPE_APPUI, &nouvelle, &resultat);
    QCOMPARE(application.etat().notes.size(), std::size_t(2));
    QVERIFY(gestionnaire.visible());

    // Quitting lets both combinations go (this ends the test program's event loop for good).
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    QVERIFY(fausse.tenues.isEmpty());
    QVERIFY(application.raccourcis().enregistres().isEmpty());
}

QTEST_MAIN(TestRaccourci)
#include "TestRaccourci.moc"
