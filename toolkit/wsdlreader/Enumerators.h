// The objects handed out after Load: enumerators of services, ports, operations and mappers,
// each item a view of one record of the snapshot that keeps the whole snapshot alive.
#pragma once

#include "toolkit/WSDLReader.h"
#include "toolkit/wsdlreader/Snapshot.h"

#include <memory>

namespace narvo::wsdlreader {

// The services of model; an empty enumeration when there is no model.
std::shared_ptr<IEnumWSDLService> EnumerateServices(const std::shared_ptr<const TModel>& model);

} // namespace narvo::wsdlreader
