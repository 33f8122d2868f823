#pragma once

class QObject;

// Ends the event loop through QCoreApplication::quit when the process is asked to stop
// (SIGTERM, SIGHUP, SIGINT; a console's Ctrl+C, Ctrl+Break or close on Windows), so that
// aboutToQuit runs and the state is written. On Windows the end of the session also asks the
// application to quit, and returns only once the stop routine has run, even while no note
// window exists. The watch lives as long as `parent`, and keeps catching those signals until
// then, so that a second one cannot cut the stop routine short; a second call replaces the
// first.
void quitter_sur_signaux(QObject* parent);
