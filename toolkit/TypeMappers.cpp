// Type mappers: read an element's text into a variant of their kind and write a variant as
// element content.
#include "toolkit/Toolkit.h"

namespace narvo {

namespace {

class TSoapTypeMapperFactory final : public ISoapTypeMapperFactory {
public:
  std::shared_ptr<ISoapTypeMapper> getMapper(int32_t xsdType,
                                             const std::shared_ptr<IXMLDOMNode>&) override {
    throw EOleException("SoapTypeMapperFactory: no type mapper for type code " +
                            std::to_string(xsdType),
                        hresult::E_INVALIDARG, "SoapTypeMapperFactory");
  }
};

} // namespace

std::shared_ptr<ISoapTypeMapperFactory> CreateSoapTypeMapperFactory() {
  return std::make_shared<TSoapTypeMapperFactory>();
}

} // namespace narvo
