// The floor of bench_fenetres: what Qt alone costs for the same windows. It reads the notes of
// a notes.json and opens, for each, a plain translucent frameless top-level window of the same
// geometry and title holding a QTextEdit with the same text: no paper, shadow, style sheet,
// highlighter, header, grip, tray icon or saving. With --simple, each window is instead an
// opaque QPlainTextEdit of its own, the barest always-on-top text window Qt makes. SIGTERM
// quits it and it takes its windows down as Qt needs at the least: hidden oldest first, then
// destroyed. Built for Windows too, where bench_windows runs it under wine and ends it with its
// wine server.

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QVBoxLayout>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdio>
#include <memory>
#include <vector>

#ifndef Q_OS_WIN
namespace {

// The handler may only write: the event loop reads the other end.
int paire_signal[2] = {-1, -1};

extern "C" void sur_sigterm(int)
{
    const char octet = 1;
    [[maybe_unused]] const ssize_t n = ::write(paire_signal[1], &octet, 1);
}

} // namespace
#endif

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    const bool simple = arguments.removeAll(QStringLiteral("--simple")) > 0;
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: plancher_fenetres [--simple] NOTES_JSON\n");
        return 2;
    }
    QFile fichier(arguments.at(1));
    if (!fichier.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QJsonArray notes =
        QJsonDocument::fromJson(fichier.readAll()).object().value(u"notes").toArray();

    std::vector<std::unique_ptr<QWidget>> fenetres;
    fenetres.reserve(std::size_t(notes.size()));
    for (const QJsonValue& valeur : notes) {
        const QJsonObject note = valeur.toObject();
        // The same window flags as a note, so that the X server treats both alike.
        const Qt::WindowFlags drapeaux = Qt::Tool | Qt::FramelessWindowHint
                                       | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
        std::unique_ptr<QWidget> fenetre;
        if (simple) {
            auto editeur = std::make_unique<QPlainTextEdit>(note.value(u"texte").toString());
            editeur->setWindowFlags(drapeaux);
            fenetre = std::move(editeur);
        } else {
            fenetre = std::make_unique<QWidget>(nullptr, drapeaux);
            fenetre->setAttribute(Qt::WA_TranslucentBackground);
            auto* disposition = new QVBoxLayout(fenetre.get());
            disposition->setContentsMargins(8, 8, 8, 8);
            auto* editeur = new QTextEdit(fenetre.get());
            editeur->setPlainText(note.value(u"texte").toString());
            disposition->addWidget(editeur);
        }
        fenetre->setWindowTitle(QStringLiteral("Memoli"));
        fenetre->setGeometry(note.value(u"x").toInt(), note.value(u"y").toInt(),
                             note.value(u"largeur").toInt(), note.value(u"hauteur").toInt());
        fenetre->show();
        fenetres.push_back(std::move(fenetre));
    }

#ifndef Q_OS_WIN
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, paire_signal) != 0) {
        std::fprintf(stderr, "no socket pair for SIGTERM\n");
        return 1;
    }
    QSocketNotifier veille(paire_signal[0], QSocketNotifier::Read);
    QObject::connect(&veille, &QSocketNotifier::activated, &application, [&fenetres] {
        // Left shown, Qt's quit would close them one at a time and list every widget again
        // after each: a cost that grows with the square of their number. The oldest is the
        // lowest in the stack: hiding it uncovers no other window.
        for (const auto& fenetre : fenetres)
            fenetre->hide();
        QCoreApplication::quit();
    });
    std::signal(SIGTERM, sur_sigterm);
#endif
    const int code = application.exec();
    fenetres.clear();
    return code;
}
