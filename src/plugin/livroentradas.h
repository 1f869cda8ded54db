#pragma once

// The entries book of ICMS and IPI as a plug-in of the host ERP.
//
// The host loads the shared library (dlopen) after creating its QApplication, on its
// user-interface thread, and calls, in this order:
//   1. DBSync(0, connectionName, 0), after writing its session rows into koral.koral_session
//      ("*BDE*KEY", value, order) on that connection: connectionName is the name (UTF-8, as a
//      pointer-sized integer) of the host's open Qt SQL connection, which the library adopts and
//      never closes;
//   2. Ex_F_Relatorio_Entrada_Icms_Ipi(0, flag, 0) as often as wanted: only the lowest byte of
//      flag counts; non-zero checks the clocks and shows the window modally, zero shows it
//      modeless and returns at once;
//   3. LibExit(0, 0, 0) when no window of the library is open any more; then only unloading.
//
// The host need not unload the library nor call LibExit before it ends: what the library still
// holds goes while the host's QApplication is being destroyed. A failure of the start-up that
// runs when the library is loaded reaches the host from the first function it calls.
//
// On SQLite the connection's server functions (formata_cnpj, pkg_koral_set_empresa, ...) are
// used as they are, with their state; the library adds only those the connection lacks and takes
// them back at LibExit, or leaves them, still working, while a statement of the host's is
// running. Once it has added any, the library stays mapped for the rest of the process (a later
// dlclose only drops the reference), so that no function of the connection outlives its code.
//
// Failures reach the caller as C++ exceptions derived from std::exception, whose what() is the
// message in UTF-8 (catch std::exception: the library's own exception types are not exported).
// A connection name that is not an open connection of this process is refused with
// "Database1: Database handle owned by a different session".

#include <cstdint>

#if defined(LIVROENTRADAS_BUILD)
#define LIVROENTRADAS_EXPORT __attribute__((visibility("default")))
#else
#define LIVROENTRADAS_EXPORT
#endif

extern "C" {

// Arguments in the host's register order (EAX, EDX, ECX); unused ones are not read.
LIVROENTRADAS_EXPORT void DBSync(std::intptr_t eax,
                                 std::intptr_t connectionName,
                                 std::intptr_t ecx);
LIVROENTRADAS_EXPORT void Ex_F_Relatorio_Entrada_Icms_Ipi(std::intptr_t eax,
                                                          std::intptr_t flag,
                                                          std::intptr_t ecx);
LIVROENTRADAS_EXPORT void LibExit(std::intptr_t eax, std::intptr_t edx, std::intptr_t ecx);

using DBSyncFunction = void (*)(std::intptr_t, std::intptr_t, std::intptr_t);
using ExFRelatorioEntradaIcmsIpiFunction = void (*)(std::intptr_t, std::intptr_t, std::intptr_t);
using LibExitFunction = void (*)(std::intptr_t, std::intptr_t, std::intptr_t);
}
