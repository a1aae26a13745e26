#!/usr/bin/python3
# A document/literal wrapped SOAP 1.1 service from an independent stack (Spyne), for interop
# tests of the call processor's document style. Its input protocol validates every request
# against the service's schema (lxml), so a request of the wrong shape is refused with a
# Client fault instead of being guessed at.
#
#   /usr/bin/python3 doclit_service.py [--soap12] <port, 0 for any free one> [lifetime seconds]
#
# With --soap12 it speaks SOAP 1.2 both ways (Spyne's Soap12 protocol, validating the same way)
# and refuses a request of the wrong shape with a Sender fault.
#
# Prints "listening on http://127.0.0.1:<port>/" once it accepts calls; the WSDL is at that
# address with "?wsdl". It stops when killed, or after the lifetime (300 s by default) in case
# the test that started it went away without stopping it.
import logging
import signal
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from lxml import etree
from lxml.builder import E
from spyne import (Application, ComplexModel, Enum, Fault, Integer32, ServiceBase, Unicode,
                   rpc)
from spyne.protocol.soap import Soap11, Soap12
from spyne.const.xml import NS_XML
from spyne.server.wsgi import WsgiApplication

TNS = "urn:narvo:doclit"

Color = Enum("red", "green", "blue", type_name="Color")


class Person(ComplexModel):
    __namespace__ = TNS
    name = Unicode(min_occurs=1, nillable=False)
    age = Integer32(min_occurs=1, nillable=False)
    nickname = Unicode(min_occurs=0)
    tags = Unicode(min_occurs=0, max_occurs="unbounded")


class DocLitService(ServiceBase):
    @rpc(Integer32(min_occurs=1, nillable=False), Integer32(min_occurs=1, nillable=False),
         _returns=Integer32)
    def Add(ctx, a, b):
        return a + b

    @rpc(Person.customize(min_occurs=1, nillable=False), _returns=Person)
    def EchoPerson(ctx, person):
        return person

    @rpc(Color.customize(min_occurs=1, nillable=False), _returns=Color)
    def EchoColor(ctx, color):
        return color

    # The literal form of an array: the result element once per value.
    @rpc(Integer32(min_occurs=1, nillable=False),
         _returns=Integer32.customize(max_occurs="unbounded"))
    def Range(ctx, count):
        return list(range(min(max(count, 0), 1000)))

    # A repeated input, summed.
    @rpc(Integer32(min_occurs=0, max_occurs="unbounded", nillable=False), _returns=Integer32)
    def Sum(ctx, values):
        return sum(values or [])

    @rpc(Unicode(min_occurs=1), _returns=Unicode)
    def Refuse(ctx, reason):
        detail = etree.Element("{%s}Refusal" % TNS)
        etree.SubElement(detail, "{%s}Reason" % TNS).text = reason
        etree.SubElement(detail, "{%s}Code" % TNS).text = "42"
        raise Fault(faultcode="Client.Refused", faultstring="Refused: " + reason, detail=detail)


class Soap12Faults(Soap12):
    """Spyne's Soap12 with faults it can write: its own (2.14) hands a schema-validation fault's
    text to lxml as bytes and writes the Code over the Reason, and takes a fault detail only as a
    dict. Here every fault is Code (with the dotted rest of the code as Subcodes), Reason and,
    when there is one, Detail."""

    def _fault(self, ctx, cls, inst, parent, text, detail):
        env = self.ns_soap_env
        value, subcodes = self.gen_fault_codes(inst.faultcode)
        code = E("{%s}Code" % env, E("{%s}Value" % env, value))
        subcode = None
        for name in reversed(subcodes):
            subcode = self.generate_subcode(name, subcode)
        if subcode is not None:
            code.append(subcode)
        parts = [code, E("{%s}Reason" % env, E("{%s}Text" % env, text, {"{%s}lang" % NS_XML: "en"}))]
        if detail is not None:
            parts.append(E("{%s}Detail" % env, detail))
        return self.gen_members_parent(ctx, cls, inst, parent, "{%s}Fault" % env, parts,
                                       add_type=False)

    def fault_to_parent(self, ctx, cls, inst, parent, ns, **_):
        return self._fault(ctx, cls, inst, parent, inst.faultstring, inst.detail)

    def schema_validation_error_to_parent(self, ctx, cls, inst, parent, ns, **_):
        text = inst.faultstring
        if isinstance(text, bytes):
            text = text.decode("utf-8", "replace")
        return self._fault(ctx, cls, inst, parent, text, None)


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    args = sys.argv[1:]
    protocol = Soap11
    if args and args[0] == "--soap12":
        protocol = Soap12Faults
        args = args[1:]
    port = int(args[0]) if len(args) > 0 else 0
    lifetime = int(args[1]) if len(args) > 1 else 300
    logging.basicConfig(level=logging.CRITICAL)
    app = Application([DocLitService], tns=TNS, name="DocLitService",
                      in_protocol=protocol(validator="lxml"), out_protocol=protocol())
    server = make_server("127.0.0.1", port, WsgiApplication(app), handler_class=QuietHandler)
    signal.signal(signal.SIGALRM, lambda *_: sys.exit(0))
    signal.alarm(lifetime)
    print("listening on http://127.0.0.1:%d/" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
