#include "boites.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

bool confirmer_par_boite(QWidget* parent, const QString& titre, const QString& question,
                         const QString& action)
{
    QMessageBox boite(QMessageBox::Question, titre, question, QMessageBox::NoButton, parent);
    boite.setTextFormat(Qt::PlainText);
    QPushButton* oui = boite.addButton(action, QMessageBox::AcceptRole);
    boite.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    boite.setDefaultButton(oui);
    boite.exec();
    return boite.clickedButton() == oui;
}

void centrer_sous_la_souris(QWidget* fenetre, QSize taille)
{
    const QScreen* ecran = QGuiApplication::screenAt(QCursor::pos());
    if (!ecran)
        ecran = QGuiApplication::primaryScreen();
    if (ecran) {
        const QRect disponible = ecran->availableGeometry();
        taille = taille.boundedTo(disponible.size() * 9 / 10);
        fenetre->move(disponible.center() - QPoint(taille.width() / 2, taille.height() / 2));
    }
    fenetre->resize(taille);
}

void montrer_devant(QWidget* fenetre)
{
    fenetre->setWindowState(fenetre->windowState() & ~Qt::WindowMinimized);
    fenetre->show();
    fenetre->raise();
    fenetre->activateWindow();
}

const QLocale& francais()
{
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}
