// The translation unit that builds a shared precompiled header (see
// kip_use_shared_pch in KipTargets.cmake); it is compiled, never linked.
