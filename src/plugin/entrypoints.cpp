// The exported functions of the plug-in and its load and unload.

#include "library.h"
#include "livroentradas.h"

namespace {

__attribute__((constructor)) void loadLibrary()
{
    koral::libraryLoad();
}

__attribute__((destructor)) void unloadLibrary()
{
    koral::libraryFinalise();
}

} // namespace

extern "C" {

void DBSync(std::intptr_t, std::intptr_t connectionName, std::intptr_t)
{
    koral::dbSync(reinterpret_cast<const char *>(connectionName));
}

void Ex_F_Relatorio_Entrada_Icms_Ipi(std::intptr_t, std::intptr_t flag, std::intptr_t)
{
    koral::showReportWindow((flag & 0xff) != 0);
}

void LibExit(std::intptr_t, std::intptr_t, std::intptr_t)
{
    koral::libExit();
}
}
