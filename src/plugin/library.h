#pragma once

#include <QString>

class QWidget;

namespace koral {

class TF_Relatorio_Entrada_icms_ipi;

// The library-wide instances, each reached through its one reference.
extern TF_Relatorio_Entrada_icms_ipi *F_Relatorio_Entrada_icms_ipi; // the most recent report window

// Start-up: the windows the library keeps, hidden, then the data module, then the short date
// format. Runs at load when the host's QApplication exists, else at the first entry point.
void libraryStartUp();
// Destroys the application object and all it still owns (at unload).
void libraryUnload();

void dbSync(const char *hostConnectionName);
void showReportWindow(bool modal);
void libExit();

} // namespace koral
