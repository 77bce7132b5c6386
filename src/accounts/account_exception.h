#pragma once

#include "platform/service_exception.h"

// The error of every account-server operation.
class AccountException : public ServiceException {
public:
    using ServiceException::ServiceException;

    // The HTTP status of the server's refusal; 0 when the client itself failed the operation
    // (no account, no answer, an unexpected reply).
    int httpStatus = 0;
};
