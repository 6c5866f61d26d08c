/*
 * Turns a program number into a setup choice by asking a store the returned function owns; no
 * match gives nothing.
 */
#include "SetupFinder.h"

namespace zonvira {

RunSession::SetupFinder setupFinder(SetupStore store)
{
    return [store = std::move(store)](int program) -> std::optional<RunSession::SetupChoice> {
        const std::optional<Setup> setup = store.withProgram(program);
        if (!setup)
            return std::nullopt;
        return RunSession::SetupChoice{ setup->name, routingSettings(*setup) };
    };
}

} // namespace zonvira
