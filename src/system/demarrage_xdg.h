#pragma once

#include "demarrage.h"

// The freedesktop way: a desktop entry in the autostart folder, which the session reads at
// login.
class DemarrageXdg : public Demarrage
{
public:
    inline static const QString NOM_ENTREE = QStringLiteral("MemoliDesk.desktop");

    // The folder is $XDG_CONFIG_HOME/autostart, ~/.config/autostart by default.
    static QString dossier_par_defaut();

    DemarrageXdg(QString dossier, QString executable);

    bool inscrit() const override;
    void appliquer(bool actif) override;

    QString chemin() const { return _dossier + u'/' + NOM_ENTREE; }

private:
    void _ecrire() const;
    void _supprimer() const;

    QString _dossier;
    QString _executable;
};

// The Exec value that runs this program: its path as one quoted argument, escaped for the
// desktop entry's quoting and then for its string values.
QString ligne_exec(const QString& executable);
