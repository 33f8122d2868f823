#include "demarrage.h"

#include "journal.h"

#include <QCoreApplication>
#include <QDir>

#include <string>
#include <system_error>

#include <windows.h>

namespace {

const wchar_t CHEMIN_RUN[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t NOM_VALEUR[] = L"MemoliDesk";

void verifier(LSTATUS resultat, const char* appel)
{
    if (resultat != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(resultat), std::system_category(), appel);
}

// Closes the key on every path out, and reports a failed close unless a failure is
// already on its way.
class Cle
{
public:
    Cle()
    {
        verifier(RegCreateKeyExW(HKEY_CURRENT_USER, CHEMIN_RUN, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, &_cle, nullptr),
                 "RegCreateKeyExW");
    }
    ~Cle()
    {
        if (_cle)
            RegCloseKey(_cle);
    }
    Cle(const Cle&) = delete;
    Cle& operator=(const Cle&) = delete;

    HKEY get() const { return _cle; }
    void fermer()
    {
        const HKEY cle = _cle;
        _cle = nullptr;
        verifier(RegCloseKey(cle), "RegCloseKey");
    }

private:
    HKEY _cle = nullptr;
};

// The launch command: the executable's full native path between double quotes, no
// arguments.
std::wstring commande_de_lancement()
{
    const QString commande =
        u'"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + u'"';
    return commande.toStdWString();
}

class DemarrageWindows : public Demarrage
{
public:
    bool inscrit() const override
    {
        wchar_t valeur[4096];
        DWORD octets = sizeof(valeur);
        if (RegGetValueW(HKEY_CURRENT_USER, CHEMIN_RUN, NOM_VALEUR, RRF_RT_REG_SZ, nullptr, valeur,
                         &octets)
            != ERROR_SUCCESS)
            return false;
        // Paths on Windows ignore case; an installer may spell the folder its own way.
        return QString::fromWCharArray(valeur).compare(
                   QString::fromStdWString(commande_de_lancement()), Qt::CaseInsensitive)
            == 0;
    }

    void appliquer(bool actif) override
    {
        try {
            Cle cle;
            if (actif) {
                const std::wstring commande = commande_de_lancement();
                const auto octets = static_cast<DWORD>((commande.size() + 1) * sizeof(wchar_t));
                verifier(RegSetValueExW(cle.get(), NOM_VALEUR, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(commande.c_str()), octets),
                         "RegSetValueExW");
            } else {
                const LSTATUS resultat = RegDeleteValueW(cle.get(), NOM_VALEUR);
                if (resultat != ERROR_FILE_NOT_FOUND)
                    verifier(resultat, "RegDeleteValueW");
            }
            cle.fermer();
        } catch (const std::exception& echec) {
            Journal(QStringLiteral("memoli.demarrage"))
                .error(QStringLiteral("écriture impossible dans %1")
                           .arg(QString::fromWCharArray(CHEMIN_RUN)),
                       journal::details(echec));
        }
    }
};

} // namespace

std::unique_ptr<Demarrage> demarrage_systeme()
{
    return std::make_unique<DemarrageWindows>();
}

QString texte_case_demarrage()
{
    return QStringLiteral("Démarrer avec Windows");
}
