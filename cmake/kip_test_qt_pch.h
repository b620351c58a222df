// Headers precompiled for the GUI libraries' test programs (see kip_test):
// GoogleTest's, the GUI libraries' common set and QTest.
#include "kip_test_pch.h"
#include "kip_qt_pch.h"

#include <QSignalSpy>
#include <QTest>
