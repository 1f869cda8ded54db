#pragma once

#include <QString>

class QWidget;

namespace koral {

class TF_Relatorio_Entrada_icms_ipi;

// The library-wide instances, each reached through its one reference.
extern TF_Relatorio_Entrada_icms_ipi *F_Relatorio_Entrada_icms_ipi; // the most recent report window

// Start-up: the windows the library keeps, hidden, then the data module, then the short date
// format. Runs at load when the host's QApplication exists, else at the first entry point.
// Whatever it made goes again at the end of the host's QApplication, unless unloaded before.
// Throws, leaving nothing made, when a step fails.
void libraryStartUp();
// At load: the start-up, whose failure is kept and raised by the first entry point the host
// calls instead of escaping into the host's dlopen.
void libraryLoad() noexcept;
// Destroys the application object and all it still owns.
void libraryUnload();
// At unload: libraryUnload, unless the process is ending, when Qt may be partly gone already.
void libraryFinalise();

void dbSync(const char *hostConnectionName);
void showReportWindow(bool modal);
void libExit();

} // namespace koral
