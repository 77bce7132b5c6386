#pragma once

#include "platform/service_exception.h"

// The error of every account-server operation.
class AccountException : public ServiceException {
public:
    using ServiceException::ServiceException;
};
