// Start-up of the runtime's classes.
#pragma once

namespace kip {

// Installs the methods of every class of the runtime (collections, streams,
// filters, serialisation, the document filer, strings, names, tagged
// dictionaries, boxed values) in ascending class order and makes the
// start-up registrations of the name pool.  Safe to call more than once.
void InstallRuntimeClasses();

}  // namespace kip
