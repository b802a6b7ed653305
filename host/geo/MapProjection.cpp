/*
 * Wraps a PROJ coordinate system together with its transformation from WGS 84 longitude and
 * latitude. The constructor turns the definition into a system, checks its type and reads its
 * name, EPSG code and axis unit. It then builds the operation from EPSG:4326, normalised to
 * east/north order. Every later call only reads State or runs that operation. All PROJ objects
 * belong to one private context held in State, and PROJ's log is caught into State so that errors
 * can quote it.
 */
#include "host/geo/MapProjection.hpp"

#include "host/geo/ProjectionServices.hpp"

#include <proj.h>

#include <cstdlib>
#include <stdexcept>

namespace host {
namespace {

constexpr double kWgs84SemiMajorAxis = 6378137.0; // metres
// proj_identify's confidence for a system equivalent to the candidate,
// whatever their names: the definition is the same, so is the code.
constexpr int kEquivalent = 70;
// WGS 84 / UTM zone 1N is 32601, zone 1S is 32701.
constexpr int kUtmNorthBase = 32600;
constexpr int kUtmSouthBase = 32700;

// These deleters let unique_ptr release each PROJ handle through its own destroy function.
struct ContextDeleter {
    void operator()(PJ_CONTEXT *context) const {
        proj_context_destroy(context);
    }
};
struct ObjectDeleter {
    void operator()(PJ *object) const { proj_destroy(object); }
};
struct ListDeleter {
    void operator()(PJ_OBJ_LIST *list) const { proj_list_destroy(list); }
};
struct ConfidenceDeleter {
    void operator()(int *confidence) const {
        proj_int_list_destroy(confidence);
    }
};
using Object = std::unique_ptr<PJ, ObjectDeleter>;

// PROJ's messages would go to standard error. The last one is kept
// instead: it names what was wrong ("crs not found: EPSG:99999") where the
// error code says little ("Unknown error (code 4096)").
void KeepMessage(void *lastMessage, int, const char *message) {
    // Each message replaces the one before, so only the last is quoted.
    if (message != nullptr)
        *static_cast<std::string *>(lastMessage) = message;
}

// A PROJ string is an operation unless it says it is a system; given where
// a system is asked for, it means one.
std::string SystemDefinition(const std::string &definition) {
    // "+proj=utm +zone=14" becomes "+proj=utm +zone=14 +type=crs". "EPSG:32614" or WKT comes back
    // unchanged, since its first non-blank text is neither '+' nor "proj=".
    const size_t first = definition.find_first_not_of(" \t");
    const bool projString = first != std::string::npos &&
                            (definition[first] == '+' ||
                             definition.compare(first, 5, "proj=") == 0);
    if (projString && definition.find("type=crs") == std::string::npos)
        return definition + " +type=crs";
    return definition;
}

std::string LastError(PJ_CONTEXT *context, const std::string &lastMessage) {
    // The caught log message is preferred, since it names the problem; the error code's text is
    // the fallback.
    if (!lastMessage.empty())
        return lastMessage;
    const char *text =
        proj_context_errno_string(context, proj_context_errno(context));
    return text != nullptr ? text : "unknown error";
}

int32_t EpsgCodeOf(const PJ *object) {
    // Only the first identifier is read, so a system whose first identity is from another
    // authority gives 0 here, and IdentifiedEpsgCode goes on to proj_identify.
    const char *authority = proj_get_id_auth_name(object, 0);
    const char *code = proj_get_id_code(object, 0);
    if (authority == nullptr || code == nullptr ||
        std::string(authority) != "EPSG")
        return 0;
    return static_cast<int32_t>(std::atoi(code));
}

// The system's own EPSG identity, else that of the first EPSG system PROJ
// finds equivalent.
int32_t IdentifiedEpsgCode(PJ_CONTEXT *context, const PJ *crs) {
    if (const int32_t own = EpsgCodeOf(crs))
        return own;
    int *confidenceValues = nullptr;
    const std::unique_ptr<PJ_OBJ_LIST, ListDeleter> candidates(
        proj_identify(context, crs, "EPSG", nullptr, &confidenceValues));
    const std::unique_ptr<int, ConfidenceDeleter> confidence(confidenceValues);
    // PROJ gives no list or no confidences when it finds nothing or fails, and the code is then 0.
    if (!candidates || !confidence)
        return 0;
    const int count = proj_list_get_count(candidates.get());
    for (int i = 0; i < count; ++i) {
        // Candidates are taken in PROJ's order; the first one at or above kEquivalent that has an
        // EPSG identity wins.
        if (confidence.get()[i] < kEquivalent)
            continue;
        const Object candidate(proj_list_get(context, candidates.get(), i));
        if (const int32_t code = candidate ? EpsgCodeOf(candidate.get()) : 0)
            return code;
    }
    return 0;
}

} // namespace

struct MapProjection::State {
    // Declared first so that it is destroyed last: the PJ objects below are made in this context
    // and are destroyed before it.
    std::unique_ptr<PJ_CONTEXT, ContextDeleter> context{proj_context_create()};
    Object crs;
    Object fromGeographic;   // WGS 84 longitude/latitude to x/y
    std::string lastMessage; // of PROJ's log
    std::string name;
    int32_t epsgCode = 0;
    bool geographic = false;
    double metresPerUnit = 1.0;

    void Transform(PJ_DIRECTION direction, double *x, double *y,
                   size_t count) const {
        // x and y are separate arrays, stepping one double per point; z and time are null, so only
        // two dimensions are carried, in place.
        proj_trans_generic(fromGeographic.get(), direction, x, sizeof(double),
                           count, y, sizeof(double), count, nullptr, 0, 0,
                           nullptr, 0, 0);
    }
};

MapProjection::MapProjection(const std::string &definition)
    : state(std::make_unique<State>()) {
    State &s = *state;
    PJ_CONTEXT *context = s.context.get();
    if (context == nullptr)
        throw std::runtime_error("cannot create a PROJ context");
    // The hook goes in before proj_create, so the reason a definition fails is caught.
    proj_log_func(context, &s.lastMessage, KeepMessage);
    s.crs.reset(proj_create(context, SystemDefinition(definition).c_str()));
    if (!s.crs)
        throw std::invalid_argument(
            "PROJ does not accept \"" + definition +
            "\" as a coordinate system: " + LastError(context, s.lastMessage));
    const PJ_TYPE type = proj_get_type(s.crs.get());
    // Any other type, a 3D or compound system for example, is refused here.
    if (type != PJ_TYPE_PROJECTED_CRS && type != PJ_TYPE_GEOGRAPHIC_2D_CRS)
        throw std::invalid_argument("\"" + definition +
                                    "\" is not a projected or geographic 2D "
                                    "coordinate system");
    s.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
    const char *name = proj_get_name(s.crs.get());
    s.name = name != nullptr ? name : "";
    s.epsgCode = IdentifiedEpsgCode(context, s.crs.get());

    const Object system(proj_crs_get_coordinate_system(context, s.crs.get()));
    double unitFactor = 0.0; // metres, or radians for angles, per unit
    if (!system || proj_cs_get_axis_info(context, system.get(), 0, nullptr,
                                         nullptr, nullptr, &unitFactor, nullptr,
                                         nullptr, nullptr) != 1)
        throw std::invalid_argument("\"" + definition +
                                    "\" states no unit of its axes");
    s.metresPerUnit =
        s.geographic ? unitFactor * kWgs84SemiMajorAxis : unitFactor;

    // The operation runs from EPSG:4326 and is normalised for visualisation, so input is longitude
    // then latitude and output is x east, y north, whatever axis order either authority declares.
    // wgs84 and operation are freed on return; only the normalised copy is kept.
    const Object wgs84(proj_create(context, "EPSG:4326"));
    const Object operation(
        wgs84 ? proj_create_crs_to_crs_from_pj(context, wgs84.get(),
                                               s.crs.get(), nullptr, nullptr)
              : nullptr);
    if (operation)
        s.fromGeographic.reset(
            proj_normalize_for_visualization(context, operation.get()));
    if (!s.fromGeographic)
        throw std::invalid_argument("PROJ finds no way from WGS 84 to \"" +
                                    definition +
                                    "\": " + LastError(context, s.lastMessage));
}

// Defaulted here, where State is a complete type, because unique_ptr<State> needs the full type to
// delete it.
MapProjection::~MapProjection() = default;

std::string MapProjection::UtmDefinition(double longitude, double latitude) {
    int32_t zone = 0;
    UTMZone(longitude, latitude, &zone, nullptr);
    // A latitude of exactly 0 counts as north. Zone 14 north gives 32600 + 14 = EPSG:32614; zone
    // 14 south gives EPSG:32714.
    const int base = latitude < 0.0 ? kUtmSouthBase : kUtmNorthBase;
    return "EPSG:" + std::to_string(base + zone);
}

const std::string &MapProjection::Name() const { return state->name; }

int32_t MapProjection::EpsgCode() const { return state->epsgCode; }

bool MapProjection::IsGeographic() const { return state->geographic; }

double MapProjection::MetresPerUnit() const { return state->metresPerUnit; }

void MapProjection::FromGeographic(double *x, double *y, size_t count) const {
    state->Transform(PJ_FWD, x, y, count);
}

void MapProjection::ToGeographic(double *x, double *y, size_t count) const {
    state->Transform(PJ_INV, x, y, count);
}

} // namespace host
