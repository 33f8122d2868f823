#pragma once

#include <QApplication>

class QTranslator;

// The program's Qt application. A failure that escapes an event handler ends up in notify;
// once the failure net is installed it is handed to the net there and the loop goes on,
// since an exception unwinding through Qt's event dispatch would end the program.
class ApplicationQt : public QApplication
{
    Q_OBJECT

public:
    ApplicationQt(int& argc, char** argv);

    bool notify(QObject* receveur, QEvent* evenement) override;
};

// Installs Qt's own French texts (dialog buttons, the editor's context menu, error messages)
// from `qtbase_fr.qm`, looked for beside the program first (`translations/`, as the Windows
// packages ship it), then in Qt's translations folder. False when none was found: Qt's
// English texts stay.
bool installer_traduction_qt(QTranslator& traduction);
