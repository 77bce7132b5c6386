#pragma once

#include "platform/service_exception.h"

// The error of the relay tunnel.
class RelayException : public ServiceException {
public:
    using ServiceException::ServiceException;
};
