// Windows composes every desktop (8 and later): the notes always have their shadow.
#include "composition.h"

namespace {

class CompositionWindows : public Composition
{
public:
    bool active() const override { return true; }
};

} // namespace

std::unique_ptr<Composition> composition_du_systeme()
{
    return std::make_unique<CompositionWindows>();
}
