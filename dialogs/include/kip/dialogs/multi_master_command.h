// Element > Multiple master... (command 454): the Multiple Master dialog
// over the open fonts, then Generate preset to Windows Multiple Master.
#pragma once

namespace kip {

void DoMultiMasterCommand();
// Installs the command's routine, the multiple-master class and the
// services of the master set (log, opening masters, detaching).
void InstallMultiMasterCommand();

}  // namespace kip
