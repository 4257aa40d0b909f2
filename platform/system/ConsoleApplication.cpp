#include "ConsoleApplication.h"

#include <QCoreApplication>

#include "GuardedApplication.h"

TConsoleApplication::TConsoleApplication(int& Argc, char** Argv)
    : app_(std::make_unique<TGuardedApplication<QCoreApplication>>(Argc, Argv)) {}

TConsoleApplication::~TConsoleApplication() = default;
