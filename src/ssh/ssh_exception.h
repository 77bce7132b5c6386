#pragma once

#include "platform/service_exception.h"

// A failure of the SSH maintenance connection; it has no code, only its message.
class SSHException : public ServiceException {
public:
    explicit SSHException(QString message, bool hostKeyChanged = false)
        : ServiceException(QString(), std::move(message)), _hostKeyChanged(hostKeyChanged) {}

    // The server's key cannot be trusted (another key than the one known for it, or the known hosts
    // cannot be read): no other login may be tried.
    bool hostKeyChanged() const { return _hostKeyChanged; }

private:
    bool _hostKeyChanged;
};
