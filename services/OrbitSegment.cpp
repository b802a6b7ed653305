#include "services/OrbitSegment.hpp"
#include "host/core/HostMemory.hpp"
#include "host/geo/OrbitServices.hpp"

#include "host/core/ErrorReports.hpp"
#include "host/core/TextServices.hpp"
#include "host/raster/RasterServices.hpp"

#include <cstdlib>
#include <memory>

namespace {

using host::FreeDeleter;

constexpr int32_t kErrNoOrbit = 23;

} // namespace

void ServeOrbit(FILE *handle, const EphemerisSeg_t *orbit,
                EphemerisSeg_t *destination) {
    if (orbit == nullptr) {
        const char *name = fp2filename(handle);
        IMPError(kErrNoOrbit, host::kSevere,
                 _("No orbit information for `%s'."), name ? name : "");
        return;
    }
    if (destination == nullptr)
        return;
    // The copy's arrays pass to the destination with the record assignment;
    // only the copy's own block is released here.
    std::unique_ptr<EphemerisSeg_t, FreeDeleter> copy(
        VXBSatEphemerisDuplicate(orbit));
    if (copy != nullptr)
        *destination = *copy;
}
