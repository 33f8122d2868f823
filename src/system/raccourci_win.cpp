#include "raccourci_plateforme.h"

#include <windows.h>

namespace {

class PlateformeWindows final : public PlateformeRaccourcis
{
public:
    // A null window: the hot key belongs to the calling (GUI) thread, and its WM_HOTKEY is
    // posted to that thread's queue.
    bool enregistrer(int identifiant, unsigned modificateurs, unsigned code) override
    {
        return RegisterHotKey(nullptr, identifiant, modificateurs, code);
    }

    void liberer(int identifiant) override { UnregisterHotKey(nullptr, identifiant); }

    std::optional<int> identifiant_presse(const QByteArray& type, void* message) override
    {
        // A message posted to the thread rather than to a window reaches the filters through
        // the event dispatcher, as "windows_dispatcher_MSG"; "windows_generic_MSG" carries the
        // messages of Qt's own windows. Both point to a MSG.
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG")
            return std::nullopt;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_HOTKEY)
            return std::nullopt;
        return int(msg->wParam);
    }
};

} // namespace

std::unique_ptr<PlateformeRaccourcis> plateforme_raccourcis()
{
    return std::make_unique<PlateformeWindows>();
}

QString texte_raccourcis_refuses()
{
    return QStringLiteral("Raccourci refusé par Windows (déjà pris ?) : ");
}

QString ligne_raccourci_refuse(const QString& texte)
{
    return QStringLiteral("RegisterHotKey a refusé %1 (déjà prise ?)").arg(texte);
}
