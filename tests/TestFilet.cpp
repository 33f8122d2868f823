/*
 * Checks that an exception thrown in a Qt event handler is caught, logged and reported while the
 * event loop keeps running, and that a termination signal ends the application with exit code 0.
 * Each test writes to a journal in its own temporary directory and reads it back as lines. The
 * exception tests share a helper that builds a window, makes one handler throw and waits for a
 * later timer to stop the loop. Order matters: the test without the net must come before the ones
 * that install it.
 */
#include "application_qt.h"
#include "fichiers.h"
#include "journal.h"
#include "signaux.h"

#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

const QString FIN =
    QString::fromLatin1(fichiers::FIN_DE_LIGNE.data(), qsizetype(fichiers::FIN_DE_LIGNE.size()));

enum class Source { Minuteur, Clic, Bouton };

class Fautive : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("boom"); }
};

// Throws on whatever event it receives, so a direct call to notify is enough to trigger it, with
// no window or loop.
class Receveur : public QObject
{
protected:
    bool event(QEvent*) override { throw std::runtime_error("boom"); }
};

} // namespace

// Lets Source travel through the QVariant behind addColumn and QFETCH; the macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Source)

class TestFilet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Runs first: once installed, the net stays for the whole run.
    void sansFilet();
    void echecDansUnGestionnaire_data();
    void echecDansUnGestionnaire();
    void notificateurEnEchec();
    void quitteSurSignal_data();
    void quitteSurSignal();

private:
    QStringList _lignes() const;
    void _declencher(Source source, QWidget& fenetre);

    // Recreated for each test or data row, so line counts start from an empty journal.
    std::unique_ptr<QTemporaryDir> _dossier;
    QStringList _notices;
};

void TestFilet::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    QVERIFY(_dossier->isValid());
    journal::configurer(_dossier->path());
    _notices.clear();
}

void TestFilet::cleanup()
{
    // The journal is closed before its directory is removed, since a file still open can block the
    // removal on some platforms.
    journal::fermer();
    _dossier.reset();
}

// A journal that cannot be opened, such as one never created, counts as no lines. Text ending in a
// separator splits into "a", "b" and an empty last piece; removing empty strings leaves 2 lines.
QStringList TestFilet::_lignes() const
{
    QFile fichier(_dossier->filePath(journal::NOM_JOURNAL));
    if (!fichier.open(QIODevice::ReadOnly))
        return {};
    QStringList l = QString::fromUtf8(fichier.readAll()).split(FIN);
    l.removeAll(QString());
    return l;
}

void TestFilet::sansFilet()
{
    QVERIFY(!journal::filet_installe());
    Receveur receveur;
    QEvent evenement(QEvent::User);
    // Calling notify directly lets the exception reach the macro without crossing an event loop.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, qApp->notify(&receveur, &evenement));
    QVERIFY(_lignes().isEmpty());
}

void TestFilet::echecDansUnGestionnaire_data()
{
    QTest::addColumn<Source>("source");
    QTest::newRow("slot d'un minuteur") << Source::Minuteur;
    QTest::newRow("mousePressEvent d'une fenêtre") << Source::Clic;
    QTest::newRow("slot du signal d'un bouton") << Source::Bouton;
}

// Runs the failing handler, then a later timer, inside an event loop: that loop must still
// be alive to quit.
void TestFilet::_declencher(Source source, QWidget& fenetre)
{
    QEventLoop boucle;
    auto* fautive = new Fautive;
    auto* bouton = new QPushButton(QStringLiteral("ok"));
    auto* disposition = new QVBoxLayout(&fenetre);
    // The layout hands both widgets to fenetre, which deletes them when the caller's window goes
    // out of scope.
    disposition->addWidget(fautive);
    disposition->addWidget(bouton);
    connect(bouton, &QPushButton::clicked, this, [] { throw std::runtime_error("boom"); });
    fenetre.resize(200, 200);
    fenetre.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenetre));

    QTimer::singleShot(0, this, [source, fautive, bouton] {
        switch (source) {
        case Source::Minuteur:
            throw std::runtime_error("boom");
        case Source::Clic:
            QTest::mouseClick(fautive, Qt::LeftButton);
            break;
        case Source::Bouton:
            QTest::mouseClick(bouton, Qt::LeftButton);
            break;
        }
    });
    bool suite = false;
    // Queued after the failing timer, so suite turns true only if the loop outlived the exception.
    // Capturing locals by reference holds because exec blocks until this runs.
    QTimer::singleShot(0, &boucle, [&] {
        suite = true;
        boucle.quit();
    });
    boucle.exec();
    QVERIFY(suite);
}

void TestFilet::echecDansUnGestionnaire()
{
    QFETCH(Source, source);
    // Runs again for each data row; the single notice expected below also shows that a new
    // notifier replaces the former one.
    journal::installer_filet([this](const QString& texte) { _notices << texte; });

    QWidget fenetre;
    _declencher(source, fenetre);
    // A failed QVERIFY in the helper returns from the helper only, so the caller has to stop by
    // itself.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(_notices, QStringList{QStringLiteral("std::runtime_error : boom")});
    const QStringList l = _lignes();
    QCOMPARE(l.size(), 2);
    QVERIFY2(l[0].endsWith(QStringLiteral(" CRITICAL memoli: exception non rattrapée")),
             qPrintable(l[0]));
    QCOMPARE(l[1], QStringLiteral("std::runtime_error: boom"));
}

void TestFilet::notificateurEnEchec()
{
    journal::installer_filet([](const QString&) { throw std::logic_error("plus de plateau"); });

    QWidget fenetre;
    _declencher(Source::Minuteur, fenetre);
    if (QTest::currentTestFailed())
        return;

    const QStringList l = _lignes();
    // Two records of two lines: the original exception, then the notifier's own failure.
    QCOMPARE(l.size(), 4);
    QVERIFY(l[0].endsWith(QStringLiteral(" CRITICAL memoli: exception non rattrapée")));
    QCOMPARE(l[1], QStringLiteral("std::runtime_error: boom"));
    QVERIFY2(l[2].endsWith(QStringLiteral(" ERROR memoli: le signalement a échoué")),
             qPrintable(l[2]));
    QCOMPARE(l[3], QStringLiteral("std::logic_error: plus de plateau"));
}

void TestFilet::quitteSurSignal_data()
{
    QTest::addColumn<int>("numero");
    QTest::newRow("SIGTERM") << SIGTERM;
#ifndef Q_OS_WIN
    QTest::newRow("SIGHUP") << SIGHUP;
#endif
    QTest::newRow("SIGINT") << SIGINT;
}

void TestFilet::quitteSurSignal()
{
#ifdef Q_OS_WIN
    QSKIP("console control events cannot be raised from a test");
#else
    QFETCH(int, numero);
    struct sigaction avant = {};
    // A null new action only reads the current one, kept for the comparison at the end.
    sigaction(numero, nullptr, &avant);
    if (avant.sa_handler == SIG_IGN)
        QSKIP("the signal is ignored by whoever started the test, and stays so");

    auto proprietaire = std::make_unique<QObject>();
    quitter_sur_signaux(proprietaire.get());
    QSignalSpy fin(qApp, &QCoreApplication::aboutToQuit);
    QTimer::singleShot(0, proprietaire.get(), [numero] { std::raise(numero); });
    // A second request while the state is being written: with the default action back, it
    // would end this process here.
    const auto encore = connect(qApp, &QCoreApplication::aboutToQuit, proprietaire.get(),
                                [numero] { std::raise(numero); });
    // Only keeps a broken watch from hanging the run.
    QTimer::singleShot(60000, proprietaire.get(), [] { QCoreApplication::exit(1); });
    // Exit code 0 means the signal ended the loop; the fallback timer would give 1.
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(fin.count(), 1);
    disconnect(encore);

    // Once the watch is gone, the signal has its former action again.
    proprietaire.reset();
    struct sigaction apres = {};
    sigaction(numero, nullptr, &apres);
    QVERIFY(apres.sa_handler == avant.sa_handler);
#endif
}

int main(int argc, char** argv)
{
    // QTEST_MAIN would make a plain QApplication, without the override of notify.
    ApplicationQt application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestFilet test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestFilet.moc"
