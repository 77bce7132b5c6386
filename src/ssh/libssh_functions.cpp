/*
 * Fills the table of libssh function pointers from the shared library and gives every caller the
 * same table.
 */
#include "ssh/libssh_functions.h"

#include "platform/lazy_library.h"

#ifndef KORVO_LIBSSH_FILE
#ifdef Q_OS_WIN
#define KORVO_LIBSSH_FILE "ssh.dll"
#else
#define KORVO_LIBSSH_FILE "libssh.so.4"
#endif
#endif

namespace {

LibSshFunctions loadLibssh() {
    LibSshFunctions functions;
    LazyLibrary library(QStringLiteral(KORVO_LIBSSH_FILE), QStringLiteral("the SSH library"));
#define KORVO_LIBSSH_RESOLVE(name) library.resolve(functions.name, #name);
    KORVO_LIBSSH_FUNCTIONS(KORVO_LIBSSH_RESOLVE)
#undef KORVO_LIBSSH_RESOLVE
    functions.missing = library.missing();
    return functions;
}

} // namespace

const LibSshFunctions& libssh() {
    // A function-local static is initialized once even under concurrent first calls; a failed load
    // is kept and not retried.
    static const LibSshFunctions functions = loadLibssh();
    return functions;
}
