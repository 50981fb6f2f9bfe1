#include "font.h"

namespace korvel {

const std::array<Glyph, 256> kFont8x8{};

}  // namespace korvel
