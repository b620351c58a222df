// The installed stroke service (one for the process, set at start-up).
#include "kip/model/stroke_service.h"

#include <atomic>

namespace kip {
namespace {
std::atomic<PathStrokeService> gStroke{nullptr};
}  // namespace

PathStrokeService SetPathStrokeService(PathStrokeService service) { return gStroke.exchange(service); }
PathStrokeService CurrentPathStrokeService() { return gStroke.load(); }

}  // namespace kip
