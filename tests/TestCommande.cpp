// The command line: which command it carries, or what it prints and with which status.

#include "commande.h"

#include <QTest>

class TestCommande : public QObject
{
    Q_OBJECT

private slots:
    void ligne_data();
    void ligne();
    void message_aller_retour();
    void options_de_qt_data();
    void options_de_qt();
};

void TestCommande::ligne_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    // The command carried, or the start of what is printed.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("texte");

    using A = Commande::Action;
    const auto ligne = [](std::initializer_list<const char*> mots) {
        QStringList liste{QStringLiteral("memoli")};
        for (const char* mot : mots)
            liste << QString::fromUtf8(mot);
        return liste;
    };
    QTest::newRow("nothing: a wake") << ligne({}) << 0 << int(A::Reveiller) << QString();
    QTest::newRow("new note") << ligne({"--nouvelle-note"}) << 0 << int(A::NouvelleNote)
                              << QString();
    QTest::newRow("new note with text")
        << ligne({"--nouvelle-note", "acheter du pain"}) << 0 << int(A::NouvelleNote)
        << QStringLiteral("acheter du pain");
    QTest::newRow("unquoted words are one text")
        << ligne({"--nouvelle-note", "acheter", "du", "pain"}) << 0 << int(A::NouvelleNote)
        << QStringLiteral("acheter du pain");
    QTest::newRow("text that looks like an option, after --")
        << ligne({"--nouvelle-note", "--", "--quitter"}) << 0 << int(A::NouvelleNote)
        << QStringLiteral("--quitter");
    QTest::newRow("toggle") << ligne({"--basculer"}) << 0 << int(A::Basculer) << QString();
    QTest::newRow("show") << ligne({"--afficher"}) << 0 << int(A::Afficher) << QString();
    QTest::newRow("quit") << ligne({"--quitter"}) << 0 << int(A::Quitter) << QString();
    QTest::newRow("help") << ligne({"--aide"}) << 0 << -1 << QStringLiteral("Utilisation : ");
    QTest::newRow("help, English spelling")
        << ligne({"--help"}) << 0 << -1 << QStringLiteral("Utilisation : ");
    QTest::newRow("help wins over a command")
        << ligne({"--basculer", "--aide"}) << 0 << -1 << QStringLiteral("Utilisation : ");
    QTest::newRow("version") << ligne({"--version"}) << 0 << -1 << QStringLiteral("Memoli ");
    QTest::newRow("unknown option")
        << ligne({"--effacer"}) << 2 << -1
        << QStringLiteral("memoli : option inconnue « --effacer » (voir memoli --aide)");
    QTest::newRow("unknown short option")
        << ligne({"-x"}) << 2 << -1
        << QStringLiteral("memoli : option inconnue « -x » (voir memoli --aide)");
    QTest::newRow("two commands") << ligne({"--basculer", "--quitter"}) << 2 << -1
                                  << QStringLiteral("memoli : une seule commande à la fois (voir "
                                                    "memoli --aide)");
    QTest::newRow("text too long for the channel")
        << QStringList{QStringLiteral("memoli"), QStringLiteral("--nouvelle-note"),
                       QString(TAILLE_MAX_MESSAGE, u'a')}
        << 2 << -1
        << QStringLiteral("memoli : texte trop long (65536 octets au plus) (voir memoli --aide)");
    QTest::newRow("text without a new note")
        << ligne({"--basculer", "pain"}) << 2 << -1
        << QStringLiteral("memoli : argument inattendu « pain » (voir memoli --aide)");
}

void TestCommande::ligne()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(int, action);
    QFETCH(QString, texte);
    const LigneDeCommande lu = lire_ligne_de_commande(arguments);
    QCOMPARE(lu.code, code);
    if (action >= 0) {
        QVERIFY(lu.commande);
        QCOMPARE(int(lu.commande->action), action);
        QCOMPARE(lu.commande->texte, texte);
    } else if (code == 0) {
        QVERIFY(!lu.commande);
        QVERIFY2(lu.sortie.startsWith(texte), qPrintable(lu.sortie));
        QVERIFY(lu.sortie.endsWith(u'\n'));
    } else {
        QVERIFY(!lu.commande);
        QCOMPARE(lu.erreur, texte);
    }
}

void TestCommande::message_aller_retour()
{
    // A plain wake sends nothing, as every earlier version did.
    QVERIFY(message_de({}).isEmpty());
    const QString texte = QStringLiteral("ligne 1\n[ ] « deux »\t\u00e9\U0001F600");
    for (const Commande& commande :
         {Commande{Commande::Action::NouvelleNote, texte},
          Commande{Commande::Action::NouvelleNote, {}}, Commande{Commande::Action::Basculer, {}},
          Commande{Commande::Action::Afficher, {}}, Commande{Commande::Action::Quitter, {}}}) {
        const QByteArray message = message_de(commande);
        // One line: the instance reads up to the first line end.
        QCOMPARE(message.count('\n'), 1);
        QVERIFY(message.endsWith('\n'));
        QCOMPARE(commande_de(message.chopped(1)), std::optional<Commande>(commande));
    }
}

void TestCommande::options_de_qt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("programme");
    QTest::addColumn<QString>("plateforme");
    QTest::addColumn<QString>("affichage");

    const auto ligne = [](std::initializer_list<const char*> mots) {
        QStringList liste{QStringLiteral("memoli")};
        for (const char* mot : mots)
            liste << QString::fromUtf8(mot);
        return liste;
    };
    QTest::newRow("the program's own, untouched")
        << ligne({"--nouvelle-note", "-x", "pain", "--"})
        << ligne({"--nouvelle-note", "-x", "pain", "--"}) << QString() << QString();
    QTest::newRow("platform, before a command")
        << ligne({"-platform", "offscreen", "--basculer"}) << ligne({"--basculer"})
        << QStringLiteral("offscreen") << QString();
    QTest::newRow("platform with two dashes, the last one wins")
        << ligne({"--platform", "wayland", "-platform", "xcb"}) << ligne({})
        << QStringLiteral("xcb") << QString();
    QTest::newRow("X11 display, after a command")
        << ligne({"--nouvelle-note", "-display", ":5", "pain"})
        << ligne({"--nouvelle-note", "pain"}) << QString() << QStringLiteral(":5");
    QTest::newRow("a session manager's restart")
        << ligne({"-session", "10d2a_1700000000"}) << ligne({}) << QString() << QString();
    QTest::newRow("options without a value") << ligne({"-reverse", "--nograb", "--afficher"})
                                             << ligne({"--afficher"}) << QString() << QString();
    QTest::newRow("a value after =")
        << ligne({"-style=fusion", "--stylesheet=a.qss"}) << ligne({}) << QString() << QString();
    // Qt leaves an option without its value; the program then calls it unknown.
    QTest::newRow("value missing") << ligne({"--basculer", "-platform"})
                                   << ligne({"--basculer", "-platform"}) << QString() << QString();
    QTest::newRow("= where Qt takes none")
        << ligne({"-platform=xcb"}) << ligne({"-platform=xcb"}) << QString() << QString();
}

void TestCommande::options_de_qt()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, programme);
    QFETCH(QString, plateforme);
    QFETCH(QString, affichage);
    const OptionsDeQt options = separer_options_de_qt(arguments);
    QCOMPARE(options.programme, programme);
    QCOMPARE(options.plateforme, plateforme);
    QCOMPARE(options.affichage, affichage);
}

QTEST_GUILESS_MAIN(TestCommande)
#include "TestCommande.moc"
