#pragma once
#include "support/pch_tests.h"
#include <QtWidgets/QWidget>
