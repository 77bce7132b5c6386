#pragma once

#include <QString>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

// libssh is loaded when the first SSH key is read or the first session starts, not with the
// application: the start-up never uses it, and it brings the crypto library with it. The calls go
// through these pointers, of libssh's own declared types.
// clang-format off
#define KORVO_LIBSSH_FUNCTIONS(X)                                                                                      \
    X(ssh_init) X(ssh_new) X(ssh_free) X(ssh_options_set) X(ssh_connect) X(ssh_disconnect) X(ssh_is_connected)        \
    X(ssh_get_error) X(ssh_get_fd) X(ssh_get_status) X(ssh_get_server_publickey) X(ssh_userauth_password)             \
    X(ssh_userauth_publickey) X(ssh_key_free) X(ssh_key_type) X(ssh_key_type_to_char)                                  \
    X(ssh_pki_import_privkey_base64) X(ssh_pki_export_pubkey_base64) X(ssh_string_free_char)                           \
    X(ssh_channel_new) X(ssh_channel_free) X(ssh_channel_open_session) X(ssh_channel_close) X(ssh_channel_is_open)     \
    X(ssh_channel_is_closed) X(ssh_channel_is_eof) X(ssh_channel_read_nonblocking) X(ssh_channel_write)                \
    X(ssh_channel_request_exec) X(ssh_channel_request_pty_size) X(ssh_channel_request_shell)                           \
    X(ssh_set_channel_callbacks)                                                                                       \
    X(ssh_event_new) X(ssh_event_free) X(ssh_event_add_session) X(ssh_event_remove_session) X(ssh_event_dopoll)        \
    X(sftp_new) X(sftp_free) X(sftp_init) X(sftp_get_error) X(sftp_open) X(sftp_close) X(sftp_read) X(sftp_write)
// clang-format on

struct LibSshFunctions {
#define KORVO_LIBSSH_MEMBER(name) decltype(&::name) name = nullptr;
    KORVO_LIBSSH_FUNCTIONS(KORVO_LIBSSH_MEMBER)
#undef KORVO_LIBSSH_MEMBER
    // Why libssh is not there; empty once every function is found. No pointer may be called then.
    QString missing;
};

// Loaded on the first call, from any thread (the sessions' workers call it too).
const LibSshFunctions& libssh();
