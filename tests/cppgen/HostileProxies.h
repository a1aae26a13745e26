// Documents that would make the C++ generator write more than a compiler takes in reasonable
// time, built in the test: anonymous types nested level in level, and a few hundred types that
// each extend one wide base (each struct repeats the base's members, so a small document asks
// for tens of megabytes of C++).
#pragma once

#include "../hostile/Hostile.h"

#include <string>

namespace narvo::test {

inline std::string ProxyDocument(const std::string& types) {
  return R"(<?xml version="1.0"?>
<definitions name="H" targetNamespace="urn:H" xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:H">
<types><xsd:schema targetNamespace="urn:H">)" +
         types + R"(</xsd:schema></types>
<message name="In"><part name="v" type="tns:Root"/></message>
<message name="Out"><part name="r" type="xsd:int"/></message>
<portType name="P"><operation name="Op"><input message="tns:In"/><output message="tns:Out"/>
</operation></portType>
<binding name="B" type="tns:P"><soap:binding style="rpc"
    transport="http://schemas.xmlsoap.org/soap/http"/>
<operation name="Op"><soap:operation soapAction=""/>
<input><soap:body use="literal" namespace="urn:H"/></input>
<output><soap:body use="literal" namespace="urn:H"/></output></operation></binding>
<service name="S"><port name="P" binding="tns:B">
<soap:address location="http://127.0.0.1/"/></port></service>
</definitions>
)";
}

// Root holds an anonymous type nested levels deep.
inline std::string NestedAnonymousTypes(size_t levels) {
  return ProxyDocument("<xsd:complexType name=\"Root\"><xsd:sequence>" +
                       Nest("<xsd:element name=\"e\"><xsd:complexType><xsd:sequence>",
                            "</xsd:sequence></xsd:complexType></xsd:element>", levels,
                            "<xsd:element name=\"leaf\" type=\"xsd:int\"/>") +
                       "</xsd:sequence></xsd:complexType>");
}

// Root holds types of the types extending a base of members elements.
inline std::string WideDerivations(size_t members, size_t types) {
  return ProxyDocument(
      "<xsd:complexType name=\"Base\"><xsd:sequence>" +
      Repeat(members,
             [](size_t i) { return "<xsd:element name=\"m" + N(i) + "\" type=\"xsd:int\"/>"; }) +
      "</xsd:sequence></xsd:complexType>" +
      Repeat(types,
             [](size_t i) {
               return "<xsd:complexType name=\"D" + N(i) +
                      "\"><xsd:complexContent><xsd:extension base=\"tns:Base\"><xsd:sequence>"
                      "<xsd:element name=\"x\" type=\"xsd:int\"/></xsd:sequence></xsd:extension>"
                      "</xsd:complexContent></xsd:complexType>";
             }) +
      "<xsd:complexType name=\"Root\"><xsd:sequence>" +
      Repeat(types,
             [](size_t i) {
               return "<xsd:element name=\"d" + N(i) + "\" type=\"tns:D" + N(i) + "\"/>";
             }) +
      "</xsd:sequence></xsd:complexType>");
}

// Operations whose names meet the asynchronous forms': one named as another's form (AddAsync),
// and an output named as the outputs struct would be (DivideOutputs).
inline std::string AsyncNameClash() {
  return R"(<?xml version="1.0"?>
<definitions name="AsyncClash" targetNamespace="urn:AsyncClash"
    xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:AsyncClash">
<message name="In"><part name="a" type="xsd:int"/><part name="b" type="xsd:int"/></message>
<message name="Out"><part name="r" type="xsd:int"/></message>
<message name="DivideOut"><part name="q" type="xsd:int"/>
  <part name="DivideOutputs" type="xsd:int"/></message>
<portType name="Clash">
<operation name="Add"><input message="tns:In"/><output message="tns:Out"/></operation>
<operation name="AddAsync"><input message="tns:In"/><output message="tns:Out"/></operation>
<operation name="Divide" parameterOrder="a b DivideOutputs"><input message="tns:In"/>
  <output message="tns:DivideOut"/></operation>
</portType>
<binding name="ClashBinding" type="tns:Clash"><soap:binding style="rpc"
    transport="http://schemas.xmlsoap.org/soap/http"/>
<operation name="Add"><soap:operation soapAction="urn:AsyncClash/Add"/>
<input><soap:body use="literal" namespace="urn:AsyncClash"/></input>
<output><soap:body use="literal" namespace="urn:AsyncClash"/></output></operation>
<operation name="AddAsync"><soap:operation soapAction="urn:AsyncClash/AddAsync"/>
<input><soap:body use="literal" namespace="urn:AsyncClash"/></input>
<output><soap:body use="literal" namespace="urn:AsyncClash"/></output></operation>
<operation name="Divide"><soap:operation soapAction="urn:AsyncClash/Divide"/>
<input><soap:body use="literal" namespace="urn:AsyncClash"/></input>
<output><soap:body use="literal" namespace="urn:AsyncClash"/></output></operation>
</binding>
<service name="Clash"><port name="ClashPort" binding="tns:ClashBinding">
<soap:address location="http://127.0.0.1:8080/clash"/></port></service>
</definitions>
)";
}

} // namespace narvo::test
