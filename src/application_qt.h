#pragma once

#include <QApplication>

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
