#include "editeur_note.h"
#include "fenetre_note.h"
#include "modele.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QContextMenuEvent>
#include <QFont>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>

Q_DECLARE_METATYPE(Rect)

char* toString(const Rect& r)
{
    return QTest::toString(
        QStringLiteral("Rect(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.largeur).arg(r.hauteur));
}

namespace {

const Rect ZONE{0, 0, 1920, 1080};

void souris(QWidget* cible, QEvent::Type type, const QPoint& local, const QPoint& global,
            Qt::MouseButton bouton)
{
    const Qt::MouseButtons tenus = type == QEvent::MouseButtonRelease ? Qt::NoButton : bouton;
    QMouseEvent evenement(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : bouton,
                          tenus, Qt::NoModifier);
    QApplication::sendEvent(cible, &evenement);
}

// A gesture delivered as the platform does: every event goes to the widget under the press
// point, with real global positions, and Qt hands what that widget ignores up to the window.
// `pendant` runs between the move and the release.
void geste(FenetreNote& fenetre, const QPoint& prise, const QPoint& deplacement,
           Qt::MouseButton bouton = Qt::LeftButton, const std::function<void()>& pendant = {})
{
    QWidget* cible = fenetre.childAt(prise);
    if (!cible)
        cible = &fenetre;
    const QPoint local = cible->mapFrom(&fenetre, prise);
    const QPoint global = fenetre.geometry().topLeft() + prise;
    souris(cible, QEvent::MouseButtonPress, local, global, bouton);
    if (!deplacement.isNull())
        souris(cible, QEvent::MouseMove, local + deplacement, global + deplacement, bouton);
    if (pendant)
        pendant();
    souris(cible, QEvent::MouseButtonRelease, local + deplacement, global + deplacement, bouton);
}

// What the window system gets of the window, through Qt's own repaint of its backing store.
QImage rendu(FenetreNote& fenetre, const QRegion& region = {})
{
    fenetre.repaint(region.isEmpty() ? QRegion(fenetre.rect()) : region);
    const auto* image = dynamic_cast<const QImage*>(fenetre.backingStore()->paintDevice());
    return image ? image->copy() : QImage();
}

// The first pixel where a channel differs by more than `tolerance`, as a readable text; empty
// when the images agree.
QString ecart(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > tolerance)
                return QStringLiteral("(%1, %2): #%3 against #%4")
                    .arg(x)
                    .arg(y)
                    .arg(p, 8, 16, QLatin1Char('0'))
                    .arg(q, 8, 16, QLatin1Char('0'));
        }
    return {};
}

// Types the combinations of a list such as "Ctrl+=, Alt+Left" into `cible`; how many there were.
int taper(QWidget* cible, const QString& touches)
{
    const QStringList combinaisons = touches.split(QStringLiteral(", "));
    for (const QString& combinaison : combinaisons) {
        const QKeyCombination touche = QKeySequence::fromString(combinaison)[0];
        QTest::keyClick(cible, touche.key(), touche.keyboardModifiers());
    }
    return int(combinaisons.size());
}

void double_clic(FenetreNote& fenetre, const QPoint& point)
{
    QWidget* cible = fenetre.childAt(point);
    const QPoint local = cible->mapFrom(&fenetre, point);
    const QPoint global = fenetre.geometry().topLeft() + point;
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        souris(cible, type, local, global, Qt::LeftButton);
}

} // namespace

class TestFenetreNote : public QObject
{
    Q_OBJECT

private:
    std::list<Note> _notes;
    std::unique_ptr<FenetreNote> _fenetre;

    FenetreNote& ouvrir(const Rect& g, bool repliee = false, int hauteur_depliee = 200,
                        const QString& texte = {}, const QString& couleur = COULEUR_DEFAUT)
    {
        Note& note = _notes.emplace_back();
        note.id = QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
        note.texte = texte;
        note.poser(g);
        note.repliee = repliee;
        note.hauteur_depliee = hauteur_depliee;
        note.couleur = couleur;
        _fenetre = std::make_unique<FenetreNote>(note, ZONE);
        _fenetre->show();
        return *_fenetre;
    }

private slots:
    void cleanup()
    {
        _fenetre.reset();
        _notes.clear();
    }

    void ouverture_et_texte()
    {
        FenetreNote& fenetre =
            ouvrir({2000, 50, 240, 200}, false, 200, QStringLiteral("a\r\nb\u2028c\u00a0d\re"));
        QCOMPARE(fenetre.note().texte, QStringLiteral("a\nb\nc d\ne"));
        QCOMPARE(fenetre.geometrie(), (Rect{2000, 50, 240, 200})); // stored place, unclamped
        QSignalSpy modifiee(&fenetre, &FenetreNote::modifiee);

        fenetre.poser({300, 200, 260, 180});
        fenetre.rafraichir();
        QCOMPARE(fenetre.geometrie(), (Rect{300, 200, 260, 180}));
        QCOMPARE(fenetre.note().geometrie(), (Rect{300, 200, 260, 180}));
        QCOMPARE(modifiee.count(), 0);

        QTest::keyClicks(fenetre.editeur(), QStringLiteral("x"));
        QCOMPARE(fenetre.note().texte, QStringLiteral("xa\nb\nc d\ne"));
        QCOMPARE(modifiee.count(), 1);
        QCOMPARE(modifiee.at(0).at(0).toString(), fenetre.note().id);
    }

    // A hand-edited file may hold any int: Qt must never be handed a geometry whose corners
    // overflow (UBSan catches that in the sanitizer build).
    void geometrie_extreme_data()
    {
        QTest::addColumn<Rect>("stockee");
        QTest::newRow("droite") << Rect{2147483600, 100, 240, 200};
        QTest::newRow("gauche") << Rect{-2147483647 - 1, -2147483647 - 1, 240, 200};
        QTest::newRow("immense") << Rect{2147483000, 2147483000, 2147483647, 2147483647};
    }

    void geometrie_extreme()
    {
        QFETCH(Rect, stockee);
        FenetreNote& fenetre = ouvrir({300, 200, 240, 200});
        fenetre.poser(stockee);
        QCOMPARE(fenetre.note().geometrie(), stockee);
        FenetreNote& ouverte = ouvrir(stockee);
        QCOMPARE(ouverte.note().geometrie(), stockee);
        // The first gesture brings it into the zone.
        double_clic(ouverte, {100, 19});
        QVERIFY(ZONE.x <= ouverte.note().x && ZONE.y <= ouverte.note().y);
    }

    void bande_de_l_entete_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<Qt::MouseButton>("bouton");
        QTest::addColumn<bool>("deplacement");

        QTest::newRow("7, dans l'ombre au-dessus") << 7 << Qt::LeftButton << false;
        QTest::newRow("8, premiere ligne") << 8 << Qt::LeftButton << true;
        QTest::newRow("30, ombre sous l'entete") << 30 << Qt::LeftButton << true;
        QTest::newRow("31") << 31 << Qt::LeftButton << false;
        QTest::newRow("bouton droit") << 15 << Qt::RightButton << false;
    }

    // A collapsed note stored outside the zone: a click without movement in the band is a
    // drag that ends where it began, so it pulls the note in and announces it.
    void bande_de_l_entete()
    {
        QFETCH(int, y);
        QFETCH(Qt::MouseButton, bouton);
        QFETCH(bool, deplacement);

        FenetreNote& fenetre = ouvrir({2000, 50, 240, HAUTEUR_REPLIEE}, true);
        QSignalSpy modifiee(&fenetre, &FenetreNote::modifiee);

        geste(fenetre, {100, y}, {}, bouton);

        const Rect attendu = deplacement ? Rect{1680, 50, 240, HAUTEUR_REPLIEE}
                                         : Rect{2000, 50, 240, HAUTEUR_REPLIEE};
        QCOMPARE(fenetre.geometrie(), attendu);
        QCOMPARE(fenetre.note().geometrie(), attendu);
        QCOMPARE(modifiee.count(), deplacement ? 1 : 0);
    }

    void deplacement_data()
    {
        QTest::addColumn<Rect>("depart");
        QTest::addColumn<QPoint>("ecart");
        QTest::addColumn<Rect>("pendant");
        QTest::addColumn<Rect>("fin");

        QTest::newRow("dans la zone") << Rect{100, 100, 240, 200} << QPoint(50, 60)
                                      << Rect{150, 160, 240, 200} << Rect{150, 160, 240, 200};
        QTest::newRow("a moitie dehors") << Rect{1600, 100, 240, 200} << QPoint(200, 0)
                                         << Rect{1800, 100, 240, 200} << Rect{1680, 100, 240, 200};
        QTest::newRow("au-dessus de la zone")
            << Rect{500, 100, 240, 200} << QPoint(0, -300) << Rect{500, -200, 240, 200}
            << Rect{500, 0, 240, 200};
        QTest::newRow("aimante a gauche") << Rect{100, 100, 240, 200} << QPoint(-90, -80)
                                          << Rect{10, 20, 240, 200} << Rect{0, 20, 240, 200};
    }

    void deplacement()
    {
        QFETCH(Rect, depart);
        QFETCH(QPoint, ecart);
        QFETCH(Rect, pendant);
        QFETCH(Rect, fin);

        FenetreNote& fenetre = ouvrir(depart);
        QSignalSpy modifiee(&fenetre, &FenetreNote::modifiee);

        geste(fenetre, {100, 15}, ecart, Qt::LeftButton, [&] {
            QCOMPARE(fenetre.geometrie(), pendant);
            QCOMPARE(fenetre.note().geometrie(), depart); // nothing written during the drag
            QCOMPARE(modifiee.count(), 0);
        });

        QCOMPARE(fenetre.geometrie(), fin);
        QCOMPARE(fenetre.note().geometrie(), fin);
        QCOMPARE(modifiee.count(), 1);
    }

    void redimensionnement_data()
    {
        QTest::addColumn<Rect>("depart");
        QTest::addColumn<Qt::MouseButton>("bouton");
        QTest::addColumn<QPoint>("ecart");
        QTest::addColumn<Rect>("pendant");
        QTest::addColumn<Rect>("fin");

        QTest::newRow("sans mouvement") << Rect{100, 100, 240, 200} << Qt::LeftButton << QPoint()
                                        << Rect{100, 100, 240, 200} << Rect{100, 100, 240, 200};
        QTest::newRow("sous le minimum")
            << Rect{100, 100, 240, 200} << Qt::LeftButton << QPoint(-200, -200)
            << Rect{100, 100, 140, 90} << Rect{100, 100, 140, 90};
        QTest::newRow("au-dela de la zone")
            << Rect{1700, 900, 200, 150} << Qt::LeftButton << QPoint(300, 300)
            << Rect{1700, 900, 500, 450} << Rect{1420, 630, 500, 450};
        QTest::newRow("bouton droit")
            << Rect{100, 100, 240, 200} << Qt::RightButton << QPoint(20, 10)
            << Rect{100, 100, 260, 210} << Rect{100, 100, 260, 210};
    }

    void redimensionnement()
    {
        QFETCH(Rect, depart);
        QFETCH(Qt::MouseButton, bouton);
        QFETCH(QPoint, ecart);
        QFETCH(Rect, pendant);
        QFETCH(Rect, fin);

        FenetreNote& fenetre = ouvrir(depart, false, 123);
        auto* poignee = fenetre.findChild<Poignee*>();
        QSignalSpy modifiee(&fenetre, &FenetreNote::modifiee);
        const QPoint coin(depart.largeur - MARGE_OMBRE - 1, depart.hauteur - MARGE_OMBRE - 1);
        QCOMPARE(fenetre.childAt(coin - QPoint(1, 1)), poignee);

        geste(fenetre, coin - QPoint(6, 6), ecart, bouton, [&] {
            QCOMPARE(fenetre.geometrie(), pendant);
            QCOMPARE(modifiee.count(), 0);
        });

        QCOMPARE(fenetre.geometrie(), fin);
        QCOMPARE(fenetre.note().geometrie(), fin);
        QCOMPARE(fenetre.note().hauteur_depliee, fin.hauteur);
        QCOMPARE(modifiee.count(), 1);
        // The grip follows the paper's lower right corner.
        QCOMPARE(poignee->mapTo(&fenetre, poignee->rect().bottomRight()),
                 QPoint(fin.largeur - MARGE_OMBRE - 1, fin.hauteur - MARGE_OMBRE - 1));
    }

    // Without a compositor: the window is the paper alone, and every gesture still speaks in
    // the note's geometry, margin included, as the file stores it.
    void sans_ombre()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200});
        auto* papier = fenetre.findChild<PapierNote*>(QStringLiteral("papier"));
        auto* poignee = fenetre.findChild<Poignee*>();
        const QPoint coin_papier = papier->mapToGlobal(QPoint(0, 0));
        QSignalSpy modifiee(&fenetre, &FenetreNote::modifiee);

        fenetre.montrer_ombre(false);
        QCOMPARE(fenetre.geometry(), QRect(108, 108, 224, 184));
        QCOMPARE(fenetre.geometrie(), (Rect{100, 100, 240, 200}));
        QTRY_COMPARE(papier->mapToGlobal(QPoint(0, 0)), coin_papier);
        QVERIFY(!papier->graphicsEffect()->isEnabled());
        QVERIFY(!fenetre.mask().isEmpty());
        QCOMPARE(fenetre.note().geometrie(), (Rect{100, 100, 240, 200}));
        QCOMPARE(modifiee.count(), 0);

        // A drag by the header, now at the window's top.
        geste(fenetre, {100, 5}, {50, 30});
        QCOMPARE(fenetre.note().geometrie(), (Rect{150, 130, 240, 200}));
        QCOMPARE(fenetre.geometry(), QRect(158, 138, 224, 184));
        // The grip, now in the window's corner, resizes by what the pointer moved.
        QCOMPARE(fenetre.childAt(QPoint(224 - 6, 184 - 6)), poignee);
        geste(fenetre, {224 - 6, 184 - 6}, {20, -10});
        QCOMPARE(fenetre.note().geometrie(), (Rect{150, 130, 260, 190}));
        QCOMPARE(fenetre.geometry(), QRect(158, 138, 244, 174));
        // Collapsed: the header alone, 22 pixels high; the note is 38 high, as always.
        double_clic(fenetre, {100, 5});
        QVERIFY(fenetre.note().repliee);
        QCOMPARE(fenetre.note().geometrie(), (Rect{150, 130, 260, HAUTEUR_REPLIEE}));
        QCOMPARE(fenetre.geometry(), QRect(158, 138, 244, HAUTEUR_ENTETE));
        double_clic(fenetre, {100, 5});
        QCOMPARE(fenetre.note().geometrie(), (Rect{150, 130, 260, 190}));
        // A step of the keyboard to the zone's edge.
        fenetre.deplacer_par_clavier(-200, 0);
        QCOMPARE(fenetre.note().geometrie(), (Rect{0, 130, 260, 190}));
        QCOMPARE(fenetre.geometry(), QRect(8, 138, 244, 174));

        // A compositor comes: the margin is back around the same paper.
        fenetre.montrer_ombre(true);
        QCOMPARE(fenetre.geometry(), QRect(0, 130, 260, 190));
        QCOMPARE(fenetre.geometrie(), (Rect{0, 130, 260, 190}));
        QVERIFY(papier->graphicsEffect()->isEnabled());
        QVERIFY(fenetre.mask().isEmpty());
        QCOMPARE(poignee->mapTo(&fenetre, poignee->rect().bottomRight()),
                 QPoint(260 - MARGE_OMBRE - 1, 190 - MARGE_OMBRE - 1));
    }

    void repli_data()
    {
        QTest::addColumn<Rect>("depart");
        QTest::addColumn<bool>("repliee");
        QTest::addColumn<int>("hauteur_depliee");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<Rect>("fin");
        QTest::addColumn<int>("hauteur_depliee_fin");

        QTest::newRow("replier") << Rect{100, 100, 240, 200} << false << 150 << QString()
                                 << Rect{100, 100, 240, 38} << 200;
        QTest::newRow("deplier") << Rect{100, 100, 240, 38} << true << 200 << QString()
                                 << Rect{100, 100, 240, 200} << 200;
        QTest::newRow("deplier au bas de la zone") << Rect{100, 1042, 240, 38} << true << 200
                                                   << QString() << Rect{100, 880, 240, 200} << 200;
        QTest::newRow("replier etroite, titre long")
            << Rect{100, 100, 140, 200} << false << 200 << QStringLiteral("M").repeated(40)
            << Rect{100, 100, 140, 38} << 200;
    }

    // Double click on the header: the first click's drag end, then the toggle.
    void repli()
    {
        QFETCH(Rect, depart);
        QFETCH(bool, repliee);
        QFETCH(int, hauteur_depliee);
        QFETCH(QString, texte);
        QFETCH(Rect, fin);
        QFETCH(int, hauteur_depliee_fin);

        FenetreNote& fenetre = ouvrir(depart, repliee, hauteur_depliee, texte);
        QSignalSpy modifiee(&fenetre, &FenetreNote::modifiee);

        double_clic(fenetre, {60, 15});

        QCOMPARE(modifiee.count(), 2);
        QCOMPARE(fenetre.note().repliee, !repliee);
        QCOMPARE(fenetre.geometrie(), fin);
        QCOMPARE(fenetre.note().geometrie(), fin);
        QCOMPARE(fenetre.note().hauteur_depliee, hauteur_depliee_fin);

        const bool maintenant = !repliee;
        auto* titre_ = fenetre.findChild<QLabel*>();
        QCOMPARE(fenetre.editeur()->isVisible(), !maintenant);
        QCOMPARE(fenetre.findChild<Poignee*>()->isVisible(), !maintenant);
        QCOMPARE(titre_->isVisible(), maintenant);
        QCOMPARE(titre_->text(), titre(texte));
        // The close button stays at the header's right end, title shown or not.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* fermer = fenetre.findChild<QToolButton*>();
        QCOMPARE(fermer->mapTo(&fenetre, fermer->rect().topRight()).x(),
                 fin.largeur - MARGE_OMBRE - 2 - 1);
    }

    void menu_data()
    {
        QTest::addColumn<bool>("repliee");
        QTest::addColumn<QStringList>("chemin");
        QTest::addColumn<int>("modifiee");
        QTest::addColumn<int>("suppression");
        QTest::addColumn<int>("nouvelle");
        QTest::addColumn<QString>("couleur");
        QTest::addColumn<bool>("repliee_fin");

        const QString couleur = QStringLiteral("Couleur");
        const QString bleu = QStringLiteral("bleu");
        QTest::newRow("autre couleur") << false << QStringList{couleur, QStringLiteral("Rose")} << 1
                                       << 0 << 0 << QStringLiteral("rose") << false;
        QTest::newRow("couleur actuelle") << false << QStringList{couleur, QStringLiteral("Bleu")}
                                          << 0 << 0 << 0 << bleu << false;
        QTest::newRow("replier") << false << QStringList{QStringLiteral("Replier")} << 1 << 0 << 0
                                 << bleu << true;
        QTest::newRow("deplier") << true << QStringList{QStringLiteral("Déplier")} << 1 << 0 << 0
                                 << bleu << false;
        QTest::newRow("nouvelle note") << false << QStringList{QStringLiteral("Nouvelle note")} << 0
                                       << 0 << 1 << bleu << false;
        QTest::newRow("supprimer")
            << true << QStringList{QStringLiteral("Supprimer")} << 0 << 1 << 0 << bleu << true;
    }

    void menu()
    {
        QFETCH(bool, repliee);
        QFETCH(QStringList, chemin);
        QFETCH(int, modifiee);
        QFETCH(int, suppression);
        QFETCH(int, nouvelle);
        QFETCH(QString, couleur);
        QFETCH(bool, repliee_fin);

        FenetreNote& fenetre =
            ouvrir({100, 100, 240, repliee ? 38 : 200}, repliee, 200, {}, QStringLiteral("bleu"));
        QSignalSpy modifiees(&fenetre, &FenetreNote::modifiee);
        QSignalSpy suppressions(&fenetre, &FenetreNote::suppression_demandee);
        QSignalSpy nouvelles(&fenetre, &FenetreNote::nouvelle_demandee);
        const std::unique_ptr<QMenu> menu(fenetre.construire_menu());

        QStringList entrees;
        for (const QAction* action : menu->actions())
            entrees << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(entrees,
                 (QStringList{QStringLiteral("Couleur"),
                              repliee ? QStringLiteral("Déplier") : QStringLiteral("Replier"),
                              QStringLiteral("Nouvelle note"), QStringLiteral("-"),
                              QStringLiteral("Supprimer")}));
        QStringList couleurs, cochees;
        for (const QAction* action : menu->actions().at(0)->menu()->actions()) {
            couleurs << action->text();
            if (action->isChecked())
                cochees << action->text();
        }
        QCOMPARE(couleurs, (QStringList{QStringLiteral("Jaune"), QStringLiteral("Rose"),
                                        QStringLiteral("Vert"), QStringLiteral("Bleu"),
                                        QStringLiteral("Orange"), QStringLiteral("Violet")}));
        QCOMPARE(cochees, QStringList{QStringLiteral("Bleu")});

        QMenu* niveau = menu.get();
        QAction* choisie = nullptr;
        for (const QString& texte : chemin) {
            const QList<QAction*> actions = niveau->actions();
            const auto trouvee = std::find_if(actions.begin(), actions.end(),
                                              [&](QAction* a) { return a->text() == texte; });
            QVERIFY(trouvee != actions.end());
            choisie = *trouvee;
            niveau = choisie->menu();
        }
        choisie->trigger();

        QCOMPARE(modifiees.count(), modifiee);
        QCOMPARE(suppressions.count(), suppression);
        if (suppression)
            QCOMPARE(suppressions.at(0).at(0).toString(), fenetre.note().id);
        QCOMPARE(nouvelles.count(), nouvelle);
        QCOMPARE(fenetre.note().couleur, couleur);
        QCOMPARE(fenetre.findChild<PapierNote*>(QStringLiteral("papier"))->fond(),
                 QColor(couleur_papier(couleur)));
        QCOMPARE(fenetre.note().repliee, repliee_fin);
    }

    // A right click on the header opens the note's menu, which is released once closed.
    void menu_contextuel_libere()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200});
        QWidget* entete = fenetre.findChild<QToolButton*>()->parentWidget();
        QString premiere;
        QTimer::singleShot(0, &fenetre, [&premiere] {
            auto* ouvert = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!ouvert)
                return;
            premiere = ouvert->actions().value(0)->text();
            ouvert->close();
        });
        QContextMenuEvent demande(QContextMenuEvent::Mouse, {50, 10},
                                  entete->mapToGlobal(QPoint(50, 10)));

        QApplication::sendEvent(entete, &demande);

        QCOMPARE(premiere, QStringLiteral("Couleur"));
        QVERIFY(fenetre.findChildren<QMenu*>().isEmpty());
    }

    void bouton_fermer()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200});
        QSignalSpy suppressions(&fenetre, &FenetreNote::suppression_demandee);

        QTest::mouseClick(fenetre.findChild<QToolButton*>(), Qt::LeftButton);

        QCOMPARE(suppressions.count(), 1);
        QCOMPARE(suppressions.at(0).at(0).toString(), fenetre.note().id);
        QVERIFY(fenetre.isVisible()); // the manager closes it
    }

    void fermeture_par_le_systeme_masque()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200});
        // The path of a close request from the window system (Alt+F4, a pager).
        QCloseEvent systeme;
        QApplication::sendEvent(fenetre.windowHandle(), &systeme);
        QVERIFY(!systeme.isAccepted());
        QVERIFY(fenetre.isHidden());

        fenetre.show();
        QVERIFY(fenetre.isVisible());
        QVERIFY(fenetre.close()); // the manager's own close still closes
        QVERIFY(fenetre.isHidden());
    }

    void zoom_data()
    {
        QTest::addColumn<QString>("touches");
        QTest::addColumn<int>("zoom");

        QTest::newRow("Ctrl+= three times") << "Ctrl+=, Ctrl+=, Ctrl+=" << 150;
        QTest::newRow("Ctrl++ (shifted or keypad)") << "Ctrl++" << 110;
        QTest::newRow("Ctrl+- twice") << "Ctrl+-, Ctrl+-" << 80;
        QTest::newRow("Ctrl+- down to the floor")
            << QString(QStringLiteral("Ctrl+-, ")).repeated(8).chopped(2) << 50;
        QTest::newRow("Ctrl+= up to the ceiling")
            << QString(QStringLiteral("Ctrl+=, ")).repeated(9).chopped(2) << 300;
        QTest::newRow("Ctrl+0 back to 100") << "Ctrl+=, Ctrl+=, Ctrl+0" << 100;
    }

    // The zoom keys scale the text, boxes included, and leave the header as it is.
    void zoom()
    {
        QFETCH(QString, touches);
        QFETCH(int, zoom);
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200}, false, 200, QStringLiteral("[ ] pain"));
        QSignalSpy modifiees(&fenetre, &FenetreNote::modifiee);
        const QFont entete = fenetre.findChild<QLabel*>()->font();
        const QSize bouton = fenetre.findChild<QToolButton*>()->size();
        const int case_avant = fenetre.editeur()->fontMetrics().horizontalAdvance(PREFIXE_COCHE);

        taper(fenetre.editeur(), touches);

        QCOMPARE(fenetre.note().zoom, zoom);
        QCOMPARE(fenetre.editeur()->font().pixelSize(), qRound(13 * zoom / 100.0));
        const int case_apres = fenetre.editeur()->fontMetrics().horizontalAdvance(PREFIXE_COCHE);
        QVERIFY(zoom > 100   ? case_apres > case_avant
                : zoom < 100 ? case_apres < case_avant
                             : case_apres == case_avant);
        QVERIFY(modifiees.count() >= (zoom == 100 ? 0 : 1));
        QCOMPARE(fenetre.findChild<QLabel*>()->font(), entete);
        QCOMPARE(fenetre.findChild<QToolButton*>()->size(), bouton);
        QCOMPARE(fenetre.note().texte, QStringLiteral("[ ] pain"));
    }

    void zoom_a_la_molette()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200});
        const auto molette = [&](int angle, Qt::KeyboardModifiers modificateurs) {
            QWheelEvent evenement(
                QPointF(50, 50), fenetre.editeur()->viewport()->mapToGlobal(QPointF(50, 50)), {},
                {0, angle}, Qt::NoButton, modificateurs, Qt::NoScrollPhase, false);
            QApplication::sendEvent(fenetre.editeur()->viewport(), &evenement);
        };
        molette(120, Qt::ControlModifier);
        QCOMPARE(fenetre.note().zoom, 110);
        // A touchpad's small deltas add up to a step.
        for (int i = 0; i < 4; ++i)
            molette(-60, Qt::ControlModifier);
        QCOMPARE(fenetre.note().zoom, 90);
        // Without Ctrl the wheel scrolls.
        molette(-120, Qt::NoModifier);
        QCOMPARE(fenetre.note().zoom, 90);
    }

    void clavier_au_bord_de_la_zone_data()
    {
        QTest::addColumn<Rect>("debut");
        QTest::addColumn<bool>("repliee");
        QTest::addColumn<QString>("touches");
        QTest::addColumn<Rect>("fin");

        QTest::newRow("Alt+Left: 12 px")
            << Rect{100, 100, 240, 200} << false << "Alt+Left" << Rect{88, 100, 240, 200};
        QTest::newRow("Alt+Down: 12 px")
            << Rect{100, 100, 240, 200} << false << "Alt+Down" << Rect{100, 112, 240, 200};
        QTest::newRow("Alt+Left 5 px from the edge: stops at it")
            << Rect{5, 100, 240, 200} << false << "Alt+Left" << Rect{0, 100, 240, 200};
        // Past the snap's reach, where a collapse leaves it.
        QTest::newRow("Alt+Right from the edge: leaves it")
            << Rect{0, 0, 240, 200} << false << "Alt+Right, Alt+Down" << Rect{13, 13, 240, 200};
        QTest::newRow("Alt+Right from the edge, collapse and expand: stays")
            << Rect{0, 0, 240, 200} << false << "Alt+Right, Alt+Down, Ctrl+W, Ctrl+W"
            << Rect{13, 13, 240, 200};
        QTest::newRow("Alt+Left from the right edge, collapse and expand: stays")
            << Rect{1680, 880, 240, 200} << false << "Alt+Left, Alt+Up, Ctrl+W, Ctrl+W"
            << Rect{1667, 867, 240, 200};
        QTest::newRow("Alt+Left 13 px from the edge: snaps to it")
            << Rect{13, 100, 240, 200} << false << "Alt+Left" << Rect{0, 100, 240, 200};
        QTest::newRow("Alt+Right 20 px from the edge: a plain step")
            << Rect{20, 100, 240, 200} << false << "Alt+Right" << Rect{32, 100, 240, 200};
        QTest::newRow("Alt+Down at the bottom: stays")
            << Rect{100, 880, 240, 200} << false << "Alt+Down" << Rect{100, 880, 240, 200};
        QTest::newRow("Alt+Up at the top, collapsed")
            << Rect{100, 0, 240, 38} << true << "Alt+Up" << Rect{100, 0, 240, 38};
        QTest::newRow("Alt+Shift+Right, Alt+Shift+Down: 12 px")
            << Rect{100, 100, 240, 200} << false << "Alt+Shift+Right, Alt+Shift+Down"
            << Rect{100, 100, 252, 212};
        QTest::newRow("Alt+L, Alt+K, Alt+J, Alt+J, Alt+I: as Alt+Shift+arrows")
            << Rect{100, 100, 240, 200} << false << "Alt+L, Alt+K, Alt+J, Alt+J, Alt+I"
            << Rect{100, 100, 228, 200};
        QTest::newRow("Alt+Shift+Right at the right edge: grows leftward")
            << Rect{1680, 100, 240, 200} << false << "Alt+Shift+Right" << Rect{1668, 100, 252, 200};
        QTest::newRow("Alt+Shift+Left at the right edge, collapse and expand: stays flush")
            << Rect{1680, 100, 240, 200} << false << "Alt+Shift+Left, Ctrl+W, Ctrl+W"
            << Rect{1692, 100, 228, 200};
        QTest::newRow("Alt+Shift+Left at the smallest width: stays")
            << Rect{100, 100, 140, 200} << false << "Alt+Shift+Left" << Rect{100, 100, 140, 200};
        QTest::newRow("Alt+Shift+Up near the smallest height: stops at it")
            << Rect{100, 100, 240, 95} << false << "Alt+Shift+Up" << Rect{100, 100, 240, 90};
        QTest::newRow("Alt+Shift+Down at the bottom: moves up")
            << Rect{100, 880, 240, 200} << false << "Alt+Shift+Down" << Rect{100, 868, 240, 212};
        QTest::newRow("Alt+Shift+Down collapsed: header height kept")
            << Rect{100, 100, 240, 38} << true << "Alt+Shift+Down, Alt+Shift+Left"
            << Rect{100, 100, 228, 38};
    }

    void clavier_au_bord_de_la_zone()
    {
        QFETCH(Rect, debut);
        QFETCH(bool, repliee);
        QFETCH(QString, touches);
        QFETCH(Rect, fin);
        FenetreNote& fenetre = ouvrir(debut, repliee, 200, QStringLiteral("texte"));
        fenetre.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fenetre));
        QSignalSpy modifiees(&fenetre, &FenetreNote::modifiee);
        QWidget* cible = repliee ? static_cast<QWidget*>(&fenetre) : fenetre.editeur();

        const int frappes = taper(cible, touches);

        QCOMPARE(fenetre.geometrie(), fin);
        QCOMPARE(fenetre.note().geometrie(), fin);
        QCOMPARE(fenetre.note().hauteur_depliee, repliee ? 200 : fin.hauteur);
        QCOMPARE(modifiees.count(), frappes);
        // The keys moved the note; none reached its text.
        QCOMPARE(fenetre.note().texte, QStringLiteral("texte"));
    }

    void noms_accessibles()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200}, false, 200,
                                      QStringLiteral("\n[x] pain\nlait"), QStringLiteral("bleu"));
        const auto nom = [](QObject* objet) {
            return QAccessible::queryAccessibleInterface(objet)->text(QAccessible::Name);
        };
        QCOMPARE(nom(&fenetre), QStringLiteral("Note bleu : pain"));
        QCOMPARE(nom(fenetre.findChild<QToolButton*>()), QStringLiteral("Supprimer la note"));
        QCOMPARE(nom(fenetre.findChild<Poignee*>()), QStringLiteral("Redimensionner la note"));
        QCOMPARE(nom(fenetre.editeur()), QStringLiteral("Texte de la note"));

        fenetre.editeur()->setPlainText(QString());
        QCOMPARE(nom(&fenetre), QStringLiteral("Note bleu : Note vide"));
        fenetre.changer_couleur(QStringLiteral("jaune"));
        QCOMPARE(nom(&fenetre), QStringLiteral("Note jaune : Note vide"));
    }

    // Dark papers: the paper, the text and the ticked lines change at once, and back.
    void papier_sombre()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200}, false, 200, QStringLiteral("[x] pain"),
                                      QStringLiteral("vert"));
        auto* papier = fenetre.findChild<PapierNote*>(QStringLiteral("papier"));
        const QColor claire = papier->fond();
        const auto cochee = [&fenetre] {
            const QTextBlock bloc = fenetre.editeur()->document()->firstBlock();
            return bloc.layout()->formats().value(0).format.foreground().color();
        };
        QCOMPARE(cochee(), QColor(ENCRES_CLAIRES.cochee));

        fenetre.rendre_sombre(true);
        QCOMPARE(papier->fond(), QColor(couleur_papier(QStringLiteral("vert"), true)));
        QCOMPARE(fenetre.editeur()->palette().color(QPalette::Text), QColor(ENCRES_SOMBRES.texte));
        QCOMPARE(cochee(), QColor(ENCRES_SOMBRES.cochee));
        const QImage image = fenetre.grab().toImage();
        QCOMPARE(image.pixelColor(fenetre.width() / 2, fenetre.height() - 30),
                 QColor(couleur_papier(QStringLiteral("vert"), true)));

        fenetre.rendre_sombre(false);
        QCOMPARE(papier->fond(), claire);
        QCOMPARE(fenetre.editeur()->palette().color(QPalette::Text), QColor(ENCRES_CLAIRES.texte));
        QCOMPARE(cochee(), QColor(ENCRES_CLAIRES.cochee));
    }

    void ctrl_w_replie_et_deplie()
    {
        FenetreNote& fenetre = ouvrir({100, 100, 240, 200});
        fenetre.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fenetre));
        QTest::keyClick(fenetre.editeur(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(fenetre.note().repliee);
        QCOMPARE(fenetre.geometrie().hauteur, HAUTEUR_REPLIEE);
        QTest::keyClick(&fenetre, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!fenetre.note().repliee);
        QCOMPARE(fenetre.geometrie().hauteur, 200);
    }

    void ombre_data()
    {
        QTest::addColumn<QString>("couleur");
        QTest::addColumn<bool>("repliee");
        for (const auto& couleur : PALETTE)
            for (const bool repliee : {false, true})
                QTest::newRow(qPrintable(
                    couleur.first
                    + (repliee ? QStringLiteral(" repliee") : QStringLiteral(" depliee"))))
                    << couleur.first << repliee;
    }

    // The shared shadow draws the note exactly as Qt's stock drop shadow with the same
    // settings, also when only part of the window is repainted.
    void ombre()
    {
        QFETCH(QString, couleur);
        QFETCH(bool, repliee);
        FenetreNote& fenetre =
            ouvrir({100, 100, 240, repliee ? HAUTEUR_REPLIEE : 200}, repliee, 200,
                   QStringLiteral("[x] pain\n[ ] café à prendre\nappeler Élodie"), couleur);
        // No caret, whose blink would tell two renderings apart.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        auto* papier = fenetre.findChild<QFrame*>(QStringLiteral("papier"));
        auto* effet = qobject_cast<QGraphicsDropShadowEffect*>(papier->graphicsEffect());
        QVERIFY(effet);
        QCOMPARE(effet->blurRadius(), 16.0);
        QCOMPARE(effet->offset(), QPointF(0, 2));
        QCOMPARE(effet->color(), QColor(0, 0, 0, 90));

        // The test platform's backing store has no alpha channel: the note lies on a white
        // desktop instead of a transparent one, so that its shadow shows.
        fenetre.hide();
        fenetre.setAttribute(Qt::WA_TranslucentBackground, false);
        fenetre.setAttribute(Qt::WA_NoSystemBackground, false);
        fenetre.setAutoFillBackground(true);
        QPalette blanc = fenetre.palette();
        blanc.setColor(QPalette::Window, Qt::white);
        fenetre.setPalette(blanc);
        fenetre.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenetre, 60000));
        // Twice: the second one draws the shadow kept from the first. Then a band across the
        // margin, the paper's edge and the text, repainted alone as on a keystroke.
        rendu(fenetre);
        rendu(fenetre);
        const QImage partagee = rendu(fenetre, QRect(0, 20, 90, 14));
        // grab() and render() take another road through the paper's painting.
        const QImage saisie = fenetre.grab().toImage();

        auto* stock = new QGraphicsDropShadowEffect;
        stock->setBlurRadius(effet->blurRadius());
        stock->setOffset(effet->offset());
        stock->setColor(effet->color());
        papier->setGraphicsEffect(stock);
        const QImage attendue = rendu(fenetre);

        QVERIFY(qGray(attendue.pixel(4, fenetre.height() / 2)) < 255); // a shadow to compare
        const QString difference = ecart(partagee, attendue, 2);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const QString difference_saisie = ecart(saisie, fenetre.grab().toImage(), 2);
        QVERIFY2(difference_saisie.isEmpty(), qPrintable(difference_saisie));
    }
};

QTEST_MAIN(TestFenetreNote)
#include "TestFenetreNote.moc"
