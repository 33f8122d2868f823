#include "signaux.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> SIGNAUX = {SIGTERM, SIGHUP, SIGINT};

// The handler may only make async-signal-safe calls: it writes one byte into a socket pair
// and the event loop does the rest.
volatile std::sig_atomic_t descripteur_ecriture = -1;

extern "C" void sur_signal(int)
{
    const int erreur = errno;
    const int fd = descripteur_ecriture;
    if (fd >= 0) {
        const char octet = 1;
        // A full socket already holds a pending request: losing this byte loses nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &octet, 1);
    }
    errno = erreur;
}

void ne_pas_heriter(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

class VeilleSignaux : public QObject
{
public:
    explicit VeilleSignaux(QObject* parent)
        : QObject(parent)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, _paire.data()) != 0) {
            // Without the pair the signals keep their default action.
            _paire = {-1, -1};
            return;
        }
        for (int fd : _paire)
            ne_pas_heriter(fd);
        descripteur_ecriture = _paire[1];

        auto* veille = new QSocketNotifier(_paire[0], QSocketNotifier::Read, this);
        connect(veille, &QSocketNotifier::activated, this, &VeilleSignaux::_sur_demande);

        for (std::size_t i = 0; i < SIGNAUX.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = sur_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGNAUX[i], nullptr, &_precedentes[i]);
            // A signal ignored by whoever started us (nohup for SIGHUP) stays ignored.
            if (_precedentes[i].sa_handler != SIG_IGN)
                ::sigaction(SIGNAUX[i], &action, nullptr);
            _installees[i] = _precedentes[i].sa_handler != SIG_IGN;
        }
    }

    ~VeilleSignaux() override
    {
        _rendre_signaux();
        descripteur_ecriture = -1;
        for (int fd : _paire) {
            if (fd >= 0)
                ::close(fd);
        }
    }

private:
    void _sur_demande()
    {
        char tampon[64];
        while (::read(_paire[0], tampon, sizeof tampon) > 0) {
        }
        // Further requests stay caught until the watch is gone, after the stop routine has
        // written the state: a session end that sends SIGTERM then SIGHUP, or Ctrl+C pressed
        // twice, must not kill the process before that write. SIGKILL still ends it.
        QCoreApplication::quit();
    }

    void _rendre_signaux()
    {
        for (std::size_t i = 0; i < SIGNAUX.size(); ++i) {
            if (_installees[i])
                ::sigaction(SIGNAUX[i], &_precedentes[i], nullptr);
            _installees[i] = false;
        }
    }

    std::array<int, 2> _paire = {-1, -1};
    std::array<struct sigaction, SIGNAUX.size()> _precedentes = {};
    std::array<bool, SIGNAUX.size()> _installees = {};
};

QPointer<VeilleSignaux> veille_courante;

} // namespace

void quitter_sur_signaux(QObject* parent)
{
    delete veille_courante.data();
    veille_courante = new VeilleSignaux(parent);
}
