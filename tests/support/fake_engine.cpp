/*
 * Defines the engine class's factory and the fake connection's destructor, which reports its end
 * through OnDestroy.
 */
#include "support/fake_engine.h"

namespace vnt::test {

TVNTConnection *TFakeEngineClass::Create(IVNTDefinition *def, TVNTConnectionHost *manager) const
{
    return TVNTObject::Create<TFakeConnection>(def, manager);
}

TFakeConnection::~TFakeConnection()
{
    if (OnDestroy)
        OnDestroy();
}

} // namespace vnt::test
