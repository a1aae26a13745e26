{ Narvo's call runtime for Free Pascal programs (fpc -Mdelphi), over the C interface of the
  shared library narvo (runtime/narvo_c.h). Generated proxy units use this unit; so can any
  program that drives a TSoapCallProcessor itself:

    Proc := TSoapCallProcessor.Create('http://127.0.0.1:8080/calc');
    try
      Proc.BeginMethod('Add', 'urn:Calc#Add');
      Proc.AddInputParam('a').SetAsInteger(1);
      Proc.AddInputParam('b').SetAsInteger(2);
      Proc.EndMethod;                          // a SOAP fault raises ESoapCallException
      Sum := Proc.GetResult.AsInteger;
    finally
      Proc.Free;
    end;

  Compile with -Fu<folder of this unit> and -Fl<folder of libnarvo.so>; the program then needs
  libnarvo.so at run time (installed in the library folder, or found through LD_LIBRARY_PATH or
  an rpath such as -k-rpath=<folder>).

  Errors of the runtime arrive as Pascal exceptions of the matching class: ESoapCallException
  (with FaultCode and FaultDetail), EOleException (toolkit failures, with ErrorCode and Source),
  EConvertError, EVariantError and its two descendants, EReadError and the other stream errors,
  EListError, EInOutError, ERegistryException, and plain Exception for the runtime's own errors
  ("Output parameter not found"). Beginning a call while another is open raises the silent
  EAbort.

  AsVariant hands back the response element itself, as a variant of this unit's DOM node type.
  Read it by late binding, as with a DOM element elsewhere:
    V := Proc.GetResult.AsVariant;
    WriteLn(V.nodeName, ' = ', V.text);      // also V.xml and V.getAttribute('name')
  or through an interface: VarToDOMNode(V).text. VarToStr(V) gives its text. A node list
  (InternalAsVariant(xsdAnyType) of an element with child elements) is the same kind of variant
  with V.length and V.item(I). Such a variant may be passed back to SetAsVariant.

  Calls shaped as a WSDL binding says (document style, literal use, qualified parameters, bare
  inputs) begin with the options overload, and complex values travel as TSoapElement trees:
    Proc.BeginMethod('EchoPerson', 'EchoPerson',
      SoapCallOptions('urn:people', ssDocument, suLiteral, True, False));
    Person := TSoapElement.Create;
    try
      Person.AddChild('name', 'urn:people').SetAsWideString('Ada');
      Person.AddChild('age', 'urn:people').SetAsInteger(36);
      Proc.AddInputParam('person').SetAsElement(Person);
    finally
      Person.Free;
    end;
    Proc.EndMethod;
    Answer := Proc.GetOutputParam('EchoPersonResult').AsElement;   // the caller frees it
  GetOutputElements gives every output element of a name (literal arrays repeat one) as the
  children of an element the caller frees.

  SOAP 1.2 calls take the version in their options (SoapCallOptions(..., svSoap12, Action)).
  What a service asks for in the SOAP header is set once on the processor and goes into every
  later call: AddRequestHeader, SetCredentials (a WS-Security UsernameToken, its password as a
  digest by default), SetSecurityTimestamp, SetAddressing. A proxy offers the settings through
  ISoapCallSettings: (Proxy as ISoapCallSettings).SetCredentials('admin', Password). The
  answer's header entries come back by name (GetResponseHeader) and RelatesTo; a fault raises
  ESoapCallException with the SOAP 1.2 Subcodes, Node and Role and its detail elements.

  The runtime's floating-point code runs with the FPU exceptions masked, as C code expects; this
  unit masks them around each call and restores the program's own setting afterwards. }
unit uSoapProcessor;

{$mode delphi}
{$H+}

interface

uses
  {$ifdef unix}cwstring,{$endif} SysUtils, Classes, Variants, Math, Registry;

type
  TSoapDataType = (xsdAnyType, xsdString, xsdBoolean, xsdFloat, xsdDouble, xsdDecimal,
    xsdByte, xsdShort, xsdInteger, xsdLong, xsdUnsignedByte, xsdUnsignedShort, xsdUnsignedInt,
    xsdUnsignedLong, xsdDate, xsdTime, xsdTimeInstant, xsdArrayOfString, xsdArrayOfBoolean,
    xsdArrayOfFloat, xsdArrayOfDouble, xsdArrayOfDecimal, xsdArrayOfShort, xsdArrayOfInt,
    xsdArrayOfLong, xsdBase64Binary, xsdCustom);
  TSoapDataTypeSignedInt = xsdByte..xsdLong;
  TSoapDataTypeUnsignedInt = xsdUnsignedByte..xsdUnsignedLong;
  TSoapDataTypeDateTime = xsdDate..xsdTimeInstant;
  { Only the first two array kinds, as it always was. }
  TSoapDataTypeArray = xsdArrayOfString..xsdArrayOfBoolean;

  TSoapCallState = (scsIdle, scsPreparingInput, scsCallInProgress, scsReadingOutput);

  { A failing toolkit object. }
  EOleSysError = class(Exception)
  private
    FErrorCode: HRESULT;
  public
    constructor Create(const Msg: String; AErrorCode: HRESULT);
    property ErrorCode: HRESULT read FErrorCode write FErrorCode;
  end;

  EOleException = class(EOleSysError)
  private
    FSource: String;
  public
    constructor Create(const Msg: String; AErrorCode: HRESULT; const ASource: String);
    property Source: String read FSource write FSource;
  end;

  EIniFileException = class(Exception);

  { A DOM node of a response: what AsVariant's variant holds. }
  IXMLDOMNode = interface(IUnknown)
    ['{485ECBF4-EB1D-4E32-B854-20643EAA6E02}']
    function Get_nodeName: WideString;
    function Get_text: WideString;
    function Get_xml: WideString;
    { The attribute's value as a WideString variant, or Null when the element has none. }
    function getAttribute(const Name: WideString): Variant;
    property nodeName: WideString read Get_nodeName;
    property text: WideString read Get_text;
    property xml: WideString read Get_xml;
  end;

  IXMLDOMNodeList = interface(IUnknown)
    ['{E3CA72EE-4933-4962-A839-02C9A3395153}']
    function Get_length: Integer;
    function Get_item(Index: Integer): IXMLDOMNode;
    property length: Integer read Get_length;
    property item[Index: Integer]: IXMLDOMNode read Get_item; default;
  end;

  { How one call's request is shaped, as a WSDL binding describes it; BeginMethod without
    options makes the rpc/encoded call in the namespace 'http://tempuri.org/message/'. }
  TSoapStyle = (ssRpc, ssDocument);
  TSoapUse = (suEncoded, suLiteral);
  { SOAP 1.1 (text/xml and a SOAPAction header) or SOAP 1.2 (the 1.2 envelope, and the action
    in the Content-Type application/soap+xml). }
  TSoapVersion = (svSoap11, svSoap12);
  TSoapCallOptions = record
    { rpc: the method element's namespace; document: the namespace of the body's elements. }
    Namespace: String;
    Style: TSoapStyle;
    { Literal: no encodingStyle and no xsi:type anywhere in the request. }
    Use: TSoapUse;
    { Parameter elements in Namespace (elementFormDefault="qualified"). }
    QualifiedParameters: Boolean;
    { Document style only: no wrapper; each input is a body child named by its element. }
    Bare: Boolean;
    Version: TSoapVersion;
    { The WS-Addressing Action when the processor sends addressing headers; '' sends the
      SOAPAction. }
    Action: String;
  end;

  { How a WS-Security UsernameToken carries the password: as it stands, or as a digest with a
    fresh nonce and creation time on every call. }
  TPasswordType = (ptText, ptDigest);
  { Which WS-Addressing headers a call sends: none, WS-Addressing 1.0 or the 2004/08
    submission. }
  TWsaVersion = (wsaNone, wsaW3C2005, wsaSubmission2004);
  TSoapStringArray = array of String;

  TSoapElement = class;
  TSoapElementArray = array of TSoapElement;

  { An XML element as plain data, for complex values both ways. It owns its children. Trees are
    at most 256 levels deep; a deeper one is refused with EOleException when it is written. The
    typed setters and readers put simple values into Text as the typed writers of a parameter
    write them, the same under every locale; a reader raises EConvertError for text that is not
    such a value. }
  TSoapElement = class
  private
    FChildren: TSoapElementArray;
    function GetCount: Integer;
    function GetChild(Index: Integer): TSoapElement;
  public
    Name: String;      { local name }
    Namespace: String; { '' for none (unqualified) }
    Text: UTF8String;  { text content when it has no children }
    XsiType: String;   (* written with encoded use only: 'xsd:int', '{urn:x}Person' *)
    IsNil: Boolean;    { xsi:nil="true" }
    constructor Create(const AName: String = ''; const ANamespace: String = '');
    destructor Destroy; override;
    { A copy of the whole tree, which the caller frees. }
    function Clone: TSoapElement;
    { A new last child, owned by this element. }
    function AddChild(const AName, ANamespace: String): TSoapElement;
    { Appends Child, which this element owns from now on. }
    procedure Add(Child: TSoapElement);
    { The first child of that local name, or nil. }
    function Child(const LocalName: String): TSoapElement;
    { The children of that local name, still owned by this element. }
    function ChildrenNamed(const LocalName: String): TSoapElementArray;
    { Hands the child at Index over to the caller, who frees it; its place stays, empty (nil). }
    function Extract(Index: Integer): TSoapElement;
    { The element serialised on its own, every namespace it uses declared in it. }
    function Xml: String;
    procedure SetAsWideString(const Value: WideString);
    procedure SetAsInteger(Value: Int64);
    procedure SetAsFloat(Value: Double);
    procedure SetAsCurrency(Value: Currency);
    procedure SetAsBoolean(Value: Boolean);
    { DataType: xsdDate, xsdTime or xsdTimeInstant. }
    procedure SetAsDateTime(Value: TDateTime; DataType: TSoapDataType);
    function AsWideString: WideString;
    function AsInteger: Integer;
    function AsInt64: Int64;
    function AsFloat: Double;
    function AsCurrency: Currency;
    function AsBoolean: Boolean;
    function AsDateTime(DataType: TSoapDataType): TDateTime;
    property Count: Integer read GetCount;
    property Children[Index: Integer]: TSoapElement read GetChild; default;
  end;

  TSoapCallProcessor = class;

  TSoapParameter = class
  private
    FProcessor: TSoapCallProcessor;
    FHandle: Pointer;
    FName: String;
  public
    constructor Create(AProcessor: TSoapCallProcessor);
    procedure SetName(const AName: String); virtual;
    property Processor: TSoapCallProcessor read FProcessor;
    property Name: String read FName;
  end;

  TSoapInputParameter = class(TSoapParameter)
  public
    procedure SetAsString(const Value: String);
    procedure SetAsWideString(const Value: WideString);
    procedure SetAsXML(const Value: WideString);
    procedure SetAsInteger(Value: Integer); overload;
    procedure SetAsInteger(Value: Int64); overload;
    procedure SetAsFloat(Value: Double);
    procedure SetAsCurrency(Value: Currency);
    procedure SetAsBoolean(Value: Boolean);
    procedure SetAsDate(Value: TDateTime);
    procedure SetAsTime(Value: TDateTime);
    procedure SetAsDateTime(Value: TDateTime);
    procedure SetAsDateTimeEx(Value: TDateTime; DataType: TSoapDataType);
    procedure SetAsVariantEx(const Value: Variant; DataType: TSoapDataType);
    procedure SetAsVariant(const Value: Variant);
    { An element named as the parameter whose content is Value's text or children; Value's own
      name and namespace are not used, and it stays the caller's. }
    procedure SetAsElement(Value: TSoapElement);
    { Encoded use: a SOAP-encoded array of <item> elements typed ItemXsdType ('xsd:int') unless
      they carry their own XsiType. Literal use: the parameter's element once per item. }
    procedure SetAsArray(const Items: array of TSoapElement; const ItemXsdType: String);
  end;

  TSoapOutputParameter = class(TSoapParameter)
  public
    { Positions the reader on the output of that name. }
    procedure SetName(const AName: String); override;
    { Positions the reader on the return value. }
    procedure SetAsResult;
    function AsString: String;
    function AsWideString: WideString;
    { The element itself (see the head of this unit), not its value. }
    function AsVariant: Variant;
    function AsInteger: Integer;
    function AsInt64: Int64;
    function AsBoolean: Boolean;
    function AsFloat: Double;
    function AsCurrency: Currency;
    { Without a kind, the text's shape chooses: a "T" makes it a date-time, "yyyy-mm-dd" alone a
      date, anything else a time. }
    function AsDateTime: TDateTime; overload;
    function AsDateTime(DataType: TSoapDataType): TDateTime; overload;
    function InternalAsVariant(DataType: TSoapDataType): Variant;
    { The element where the reader stands, as a tree the caller frees. }
    function AsElement: TSoapElement;
  end;

  TSoapErrorInfo = class
  private
    FHandle: Pointer;
  public
    function GetFaultCode: String;
    function GetFaultString: String;
    function GetFaultDetail: String;
    { SOAP 1.2: the Subcode values under the Code, outermost first (none for SOAP 1.1). }
    function GetFaultSubcodes: TSoapStringArray;
    function GetFaultNode: String;
    { SOAP 1.2's Role, SOAP 1.1's faultactor. }
    function GetFaultRole: String;
    { The detail's child elements as trees; the caller frees each. }
    function GetFaultDetailElements: TSoapElementArray;
  end;

  ESoapCallException = class(Exception)
  public
    FaultCode: String;
    FaultDetail: String;
    { A SOAP 1.2 fault's Code/Value is FaultCode, its Reason the message and its Detail's text
      FaultDetail; these keep the rest. }
    Subcodes: TSoapStringArray;
    Node: String;
    Role: String;
    { The detail's child elements, owned by the exception. }
    DetailElements: TSoapElementArray;
    constructor Create(ErrorInfo: TSoapErrorInfo); overload;
    constructor CreateFault(const AFaultString, AFaultCode, AFaultDetail: String);
    { A copy of Source with its own copies of the detail elements; a class derived from this one
      (a fault the WSDL declares) is made from the fault the runtime raised this way. }
    constructor CreateFrom(Source: ESoapCallException);
    destructor Destroy; override;
    { The first detail element of that local name and namespace, still owned by the exception;
      nil when there is none. }
    function FindDetail(const LocalName, Namespace: String): TSoapElement;
  end;

  TSoapCallProcessor = class
  private
    FHandle: Pointer;
    FOwnsHandle: Boolean;
    FInputParam: TSoapInputParameter;
    FOutputParam: TSoapOutputParameter;
    FErrorInfo: TSoapErrorInfo;
    function GetState: TSoapCallState;
    function GetConnected: Boolean;
  public
    constructor Create(const EndPointURL: String);
    { Over a processor that something else owns and frees (a proxy's). }
    constructor CreateBorrowed(AHandle: Pointer);
    destructor Destroy; override;
    procedure BeginMethod(const MethodName, SoapAction: String); overload;
    { A call shaped as Options say; for a bare document call MethodName names no element. The
      options hold until the next BeginMethod, for the inputs and for reading the outputs. }
    procedure BeginMethod(const MethodName, SoapAction: String;
      const Options: TSoapCallOptions); overload;
    function AddInputParam(const Name: String): TSoapInputParameter;
    procedure EndMethod;
    function GetResult: TSoapOutputParameter;
    function GetOutputParam(const Name: String): TSoapOutputParameter;
    function GetErrorInfo: TSoapErrorInfo;
    (* Every output element of that name (a local name, or '{namespace}local'), in document
       order, as the children of a new element the caller frees; none found gives no children. *)
    function GetOutputElements(const Name: String): TSoapElement;
    { The response's body child: the rpc response element, the document wrapper or the bare
      result; the caller frees it. }
    function GetResponseElement: TSoapElement;
    procedure SetEndPointURL(const URL: String);
    function GetEndPointURL: String;
    procedure SetConnectorProperty(const Name: String; const Value: Variant);
    function GetConnectorProperty(const Name: String): Variant;
    procedure SetTimeout(Milliseconds: Integer);
    procedure SetConnected(Value: Boolean);
    { SOAP headers: what is set here goes into every later call until it is changed. A header
      entry is a copy of Element (which stays the caller's), written as literal XML with
      mustUnderstand and an actor (SOAP 1.1) or role (SOAP 1.2) when given; entries go out in
      the order added, before the security and addressing headers. }
    procedure AddRequestHeader(Element: TSoapElement; MustUnderstand: Boolean = False;
      const Actor: String = '');
    procedure ClearRequestHeaders;
    { A WS-Security UsernameToken (mustUnderstand) in every later call. The password never
      reaches an error message. }
    procedure SetCredentials(const User, Password: String; PasswordType: TPasswordType = ptDigest);
    procedure ClearCredentials;
    { With credentials, a wsu:Timestamp expiring Seconds after its creation; 0 sends none. }
    procedure SetSecurityTimestamp(Seconds: Integer);
    { WS-Addressing headers in every later call: Action (the options' Action or the SOAPAction),
      To, a fresh MessageID and an anonymous ReplyTo. }
    procedure SetAddressing(Version: TWsaVersion);
    (* The first header entry of the last answer (a fault's too) of that name ('local',
       '{namespace}local' or '{}local'), which the caller frees; nil when there is none. *)
    function GetResponseHeader(const Name: String): TSoapElement;
    { All of the last answer's header entries, as the children of an element the caller frees. }
    function GetResponseHeaders: TSoapElement;
    { The last answer's wsa:RelatesTo, '' when it has none. }
    function RelatesTo: String;
    { The wsa:MessageID the last request went out with, '' without addressing. }
    function LastMessageId: String;
    property State: TSoapCallState read GetState;
    property Connected: Boolean read GetConnected;
    property Handle: Pointer read FHandle;
  end;

  { Connector properties of a proxy: read, set, copied from another proxy, saved to a stream
    and loaded back. The stream holds the passwords ("AuthPassword", "ProxyPassword") as plain
    text, like every other property: keep saved streams where only their owner can read them. }
  ISoapConnectorProperties = interface(IUnknown)
    ['{CE9F77AC-DF2C-43A4-933C-298F11A02B58}']
    function GetPropValue(const Name: String): OleVariant;
    procedure SetPropValue(const Name: String; const Value: OleVariant);
    procedure AssignProperties(const Source: ISoapConnectorProperties);
    procedure WriteProperties(Stream: TStream);
    procedure ReadProperties(Stream: TStream);
  end;

  { What every proxy offers besides its operations, so that a program holding a generated
    interface reaches it with "as":
      Cam := CoDevice.Create('http://192.0.2.10/onvif/device_service');
      (Cam as ISoapCallSettings).SetCredentials('admin', Password, ptDigest);
    Each holds for every later call of the proxy. }
  ISoapCallSettings = interface(IUnknown)
    ['{5B0E2D1A-8C4F-4E37-9A61-3F2D7C9B0E45}']
    procedure SetCredentials(const User, Password: String; PasswordType: TPasswordType = ptDigest);
    procedure ClearCredentials;
    procedure SetAddressing(Version: TWsaVersion);
    procedure SetTimeout(Milliseconds: Integer);
    procedure SetEndPointURL(const URL: String);
    function GetEndPointURL: String;
    { The proxy's processor, for the rest: request and response headers, RelatesTo. }
    function GetCallProcessor: TSoapCallProcessor;
  end;

  { The base of generated proxy classes. }
  TSoapObject = class(TInterfacedObject, ISoapConnectorProperties, ISoapCallSettings)
  private
    FHandle: Pointer;
    FCallProcessor: TSoapCallProcessor;
  public
    constructor Create(const URI: String);
    destructor Destroy; override;
    function GetPropValue(const Name: String): OleVariant;
    procedure SetPropValue(const Name: String; const Value: OleVariant);
    { Copies the saved properties (those with a value) from Source through a memory stream. }
    procedure AssignProperties(const Source: ISoapConnectorProperties);
    procedure WriteProperties(Stream: TStream);
    procedure ReadProperties(Stream: TStream);
    procedure SetCredentials(const User, Password: String; PasswordType: TPasswordType = ptDigest);
    procedure ClearCredentials;
    procedure SetAddressing(Version: TWsaVersion);
    procedure SetTimeout(Milliseconds: Integer);
    procedure SetEndPointURL(const URL: String);
    function GetEndPointURL: String;
    function GetCallProcessor: TSoapCallProcessor;
    property CallProcessor: TSoapCallProcessor read FCallProcessor;
  end;

const
  ConnectorPropertyNames: array[0..7] of String = ('AuthPassword', 'AuthUser',
    'ProxyPassword', 'ProxyPort', 'ProxyServer', 'UseProxy', 'SSLClientCertificateName',
    'UseSSL');

function SoapCallOptions(const Namespace: String; Style: TSoapStyle; Use: TSoapUse;
  QualifiedParameters, Bare: Boolean): TSoapCallOptions; overload;
function SoapCallOptions(const Namespace: String; Style: TSoapStyle; Use: TSoapUse;
  QualifiedParameters, Bare: Boolean; Version: TSoapVersion;
  const Action: String = ''): TSoapCallOptions; overload;
function XSDTypeFromSoapType(DataType: TSoapDataType): Integer;
function SoapTypeFromXSDType(XSDType: Integer): TSoapDataType;
function SoapTypeFromVariant(const Value: Variant): TSoapDataType;
function IsProxyServerEnabled(var ProxyServer: String; var ProxyPort: Integer): Boolean;

{ The DOM node or node list a variant from AsVariant or InternalAsVariant holds; nil for any
  other variant. }
function VarToDOMNode(const V: Variant): IXMLDOMNode;
function VarToDOMNodeList(const V: Variant): IXMLDOMNodeList;
function VarIsDOMNode(const V: Variant): Boolean;

implementation

const
  NarvoLib = 'narvo';

  NARVO_OK = 0;
  NARVO_E_ABORT = 2;
  NARVO_E_SOAP_CALL = 3;
  NARVO_E_OLE = 4;
  NARVO_E_CONVERT = 5;
  NARVO_E_VARIANT = 6;
  NARVO_E_VARIANT_TYPE_CAST = 7;
  NARVO_E_VARIANT_OVERFLOW = 8;
  NARVO_E_LIST = 9;
  NARVO_E_IN_OUT = 10;
  NARVO_E_STREAM = 11;
  NARVO_E_READ = 12;
  NARVO_E_FCREATE = 13;
  NARVO_E_FOPEN = 14;
  NARVO_E_REGISTRY = 15;
  NARVO_E_INI_FILE = 16;
  NARVO_E_OUT_OF_MEMORY = 17;
  NARVO_E_INVALID_ARGUMENT = 18;

  NARVO_NODE = 1;
  NARVO_NODE_ELEMENT = 2;
  NARVO_NODE_LIST = 3;

  { The C side's 8-bit string kind. }
  varNarvoString = $0100;

type
  TNarvoError = record
    kind: LongInt;
    error_code: LongInt;
    message: PAnsiChar;
    class_name: PAnsiChar;
    fault_code: PAnsiChar;
    fault_detail: PAnsiChar;
    source: PAnsiChar;
  end;
  PNarvoError = ^TNarvoError;

  TNarvoReadFn = function(Context: Pointer; Buffer: Pointer; Count: Int64): Int64; cdecl;
  TNarvoWriteFn = function(Context: Pointer; Buffer: Pointer; Count: Int64): Int64; cdecl;
  TNarvoSeekFn = function(Context: Pointer; Offset: Int64; Origin: LongInt): Int64; cdecl;
  TNarvoStream = record
    context: Pointer;
    read: TNarvoReadFn;
    write: TNarvoWriteFn;
    seek: TNarvoSeekFn;
  end;

  PPointer = ^Pointer;

  { narvo_call_options2: the library reads no field beyond struct_size. }
  TNarvoCallOptions2 = record
    struct_size: LongWord;
    namespace_uri: PAnsiChar;
    style: LongInt;
    use: LongInt;
    qualified_parameters: LongInt;
    bare: LongInt;
    soap_version: LongInt;
    action: PAnsiChar;
  end;

procedure narvo_last_error(out_: PNarvoError); cdecl; external NarvoLib;
procedure narvo_free(p: Pointer); cdecl; external NarvoLib;
function narvo_xsd_type_from_soap_type(data_type: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_soap_type_from_xsd_type(xsd_type: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_soap_type_from_variant(value: Pointer; data_type: PLongInt): LongInt; cdecl; external NarvoLib;

function narvo_processor_create(url: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
procedure narvo_processor_destroy(p: Pointer); cdecl; external NarvoLib;
function narvo_processor_begin_method(p: Pointer; name, action: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_processor_begin_method_ex2(p: Pointer; name, action: PAnsiChar; constref options: TNarvoCallOptions2): LongInt; cdecl; external NarvoLib;
function narvo_processor_add_request_header(p: Pointer; element: Pointer; must_understand: LongInt; actor: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_processor_clear_request_headers(p: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_credentials(p: Pointer; user, password: PAnsiChar; password_type: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_processor_clear_credentials(p: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_security_timestamp(p: Pointer; seconds: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_addressing(p: Pointer; version: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_response_headers(p: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_response_header(p: Pointer; name: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_relates_to(p: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_last_message_id(p: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_subcode_count(e: Pointer; count: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_subcode(e: Pointer; index: LongInt; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_node(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_role(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_detail_elements(e: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_output_elements(p: Pointer; name: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_response_element(p: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_element(i: Pointer; value: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_array(i: Pointer; items: PPointer; count: LongInt; item_xsd_type: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_output_as_element(o: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_element_create(name, ns: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
procedure narvo_element_destroy(e: Pointer); cdecl; external NarvoLib;
function narvo_element_set_text(e: Pointer; text: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_element_set_xsi_type(e: Pointer; xsi_type: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_element_set_nil(e: Pointer; nil_: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_element_append_child(e: Pointer; child: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_element_get_name(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_element_get_namespace(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_element_get_text(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_element_get_xsi_type(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_element_get_nil(e: Pointer; nil_: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_element_child_count(e: Pointer; count: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_element_child(e: Pointer; index: LongInt; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_element_xml(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_text_from_int64(value: Int64; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_text_from_double(value: Double; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_text_from_currency(value: Int64; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_text_from_date_time(value: Double; data_type: LongInt; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_text_to_int64(text: PAnsiChar; out_: PInt64): LongInt; cdecl; external NarvoLib;
function narvo_text_to_double(text: PAnsiChar; out_: PDouble): LongInt; cdecl; external NarvoLib;
function narvo_text_to_currency(text: PAnsiChar; out_: PInt64): LongInt; cdecl; external NarvoLib;
function narvo_text_to_boolean(text: PAnsiChar; out_: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_text_to_date_time(text: PAnsiChar; data_type: LongInt; out_: PDouble): LongInt; cdecl; external NarvoLib;
function narvo_processor_add_input_param(p: Pointer; name: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_end_method(p: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_result(p: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_output_param(p: Pointer; name: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_error_info(p: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_end_point_url(p: Pointer; url: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_end_point_url(p: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_connector_property(p: Pointer; name: PAnsiChar; value: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_connector_property(p: Pointer; name: PAnsiChar; out_: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_timeout(p: Pointer; ms: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_processor_set_connected(p: Pointer; connected: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_processor_get_state(p: Pointer; state, connected: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_is_proxy_server_enabled(server: PPAnsiChar; port, enabled: PLongInt): LongInt; cdecl; external NarvoLib;

function narvo_input_set_as_string(i: Pointer; value: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_wide_string(i: Pointer; value: PWideChar; len: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_xml(i: Pointer; value: PWideChar; len: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_integer(i: Pointer; value: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_int64(i: Pointer; value: Int64): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_float(i: Pointer; value: Double): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_currency(i: Pointer; value: Int64): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_boolean(i: Pointer; value: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_date(i: Pointer; value: Double): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_time(i: Pointer; value: Double): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_date_time(i: Pointer; value: Double): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_date_time_ex(i: Pointer; value: Double; data_type: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_variant(i: Pointer; value: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_input_set_as_variant_ex(i: Pointer; value: Pointer; data_type: LongInt): LongInt; cdecl; external NarvoLib;

function narvo_output_get_name(o: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_output_as_string(o: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_output_as_wide_string(o: Pointer; out_: PPWideChar; len: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_output_as_variant(o: Pointer; out_: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_output_as_integer(o: Pointer; out_: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_output_as_int64(o: Pointer; out_: PInt64): LongInt; cdecl; external NarvoLib;
function narvo_output_as_boolean(o: Pointer; out_: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_output_as_float(o: Pointer; out_: PDouble): LongInt; cdecl; external NarvoLib;
function narvo_output_as_currency(o: Pointer; out_: PInt64): LongInt; cdecl; external NarvoLib;
function narvo_output_as_date_time(o: Pointer; data_type: LongInt; out_: PDouble): LongInt; cdecl; external NarvoLib;
function narvo_output_internal_as_variant(o: Pointer; data_type: LongInt; out_: Pointer): LongInt; cdecl; external NarvoLib;

function narvo_error_info_get_fault_code(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_string(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_error_info_get_fault_detail(e: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;

function narvo_soap_object_create(uri: PAnsiChar; out_: PPointer): LongInt; cdecl; external NarvoLib;
procedure narvo_soap_object_destroy(o: Pointer); cdecl; external NarvoLib;
function narvo_soap_object_call_processor(o: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_soap_object_get_prop_value(o: Pointer; name: PAnsiChar; out_: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_soap_object_set_prop_value(o: Pointer; name: PAnsiChar; value: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_soap_object_write_properties(o: Pointer; constref stream: TNarvoStream): LongInt; cdecl; external NarvoLib;
function narvo_soap_object_read_properties(o: Pointer; constref stream: TNarvoStream): LongInt; cdecl; external NarvoLib;

function narvo_variant_create(out_: PPointer): LongInt; cdecl; external NarvoLib;
procedure narvo_variant_destroy(v: Pointer); cdecl; external NarvoLib;
function narvo_variant_type(v: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_empty(v: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_null(v: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_raw(v: Pointer; vt: LongInt; data: Pointer; size: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_wide_string(v: Pointer; text: PWideChar; len: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_string(v: Pointer; text: PAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_node(v: Pointer; node: Pointer; dispatch: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_array(v: Pointer; element_type, low_bound: LongInt; items: PPointer; count: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_set_bytes(v: Pointer; bytes: Pointer; count, low_bound: LongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_get_raw(v: Pointer; buffer8: Pointer; size: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_get_wide_string(v: Pointer; out_: PPWideChar; len: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_get_node(v: Pointer; out_: PPointer): LongInt; cdecl; external NarvoLib;
function narvo_variant_get_array_info(v: Pointer; element_type, low_bound, count: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_variant_get_array_item(v: Pointer; index: LongInt; out_: Pointer): LongInt; cdecl; external NarvoLib;
function narvo_variant_get_bytes(v: Pointer; bytes: PPointer; count: PLongInt): LongInt; cdecl; external NarvoLib;

function narvo_node_kind(node: Pointer): LongInt; cdecl; external NarvoLib;
procedure narvo_node_release(node: Pointer); cdecl; external NarvoLib;
function narvo_node_name(node: Pointer; out_: PPWideChar; len: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_node_text(node: Pointer; out_: PPWideChar; len: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_node_xml(node: Pointer; out_: PPAnsiChar): LongInt; cdecl; external NarvoLib;
function narvo_node_get_attribute(node: Pointer; name: PWideChar; name_len: LongInt; found: PLongInt; out_: PPWideChar; len: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_node_list_length(node: Pointer; len: PLongInt): LongInt; cdecl; external NarvoLib;
function narvo_node_list_item(node: Pointer; index: LongInt; out_: PPointer): LongInt; cdecl; external NarvoLib;

{ --- Calling the library ------------------------------------------------------------------- }

const
  AllMasked: TFPUExceptionMask = [exInvalidOp, exDenormalized, exZeroDivide, exOverflow,
    exUnderflow, exPrecision];

{ Masks the FPU exceptions for a call into the library; returns the program's own mask. }
function Enter: TFPUExceptionMask;
begin
  Result := GetExceptionMask;
  SetExceptionMask(AllMasked);
end;

function FromUTF8(P: PAnsiChar): String;
var
  U: UTF8String;
begin
  if P = nil then
    Exit('');
  SetString(U, P, StrLen(P));
  Result := String(U);
end;

procedure RaiseNarvoError(Status: LongInt);
var
  E: TNarvoError;
  Msg: String;
  IOError: EInOutError;
begin
  narvo_last_error(@E);
  Msg := FromUTF8(E.message);
  case Status of
    NARVO_E_ABORT: raise EAbort.Create(Msg);
    NARVO_E_SOAP_CALL:
      raise ESoapCallException.CreateFault(Msg, FromUTF8(E.fault_code),
        FromUTF8(E.fault_detail));
    NARVO_E_OLE: raise EOleException.Create(Msg, E.error_code, FromUTF8(E.source));
    NARVO_E_CONVERT: raise EConvertError.Create(Msg);
    NARVO_E_VARIANT: raise EVariantError.Create(Msg);
    NARVO_E_VARIANT_TYPE_CAST: raise EVariantTypeCastError.Create(Msg);
    NARVO_E_VARIANT_OVERFLOW: raise EVariantOverflowError.Create(Msg);
    NARVO_E_LIST: raise EListError.Create(Msg);
    NARVO_E_IN_OUT:
      begin
        IOError := EInOutError.Create(Msg);
        IOError.ErrorCode := E.error_code;
        raise IOError;
      end;
    NARVO_E_STREAM: raise EStreamError.Create(Msg);
    NARVO_E_READ: raise EReadError.Create(Msg);
    NARVO_E_FCREATE: raise EFCreateError.Create(Msg);
    NARVO_E_FOPEN: raise EFOpenError.Create(Msg);
    NARVO_E_REGISTRY: raise ERegistryException.Create(Msg);
    NARVO_E_INI_FILE: raise EIniFileException.Create(Msg);
    NARVO_E_OUT_OF_MEMORY: raise EOutOfMemory.Create(Msg);
    NARVO_E_INVALID_ARGUMENT: raise EArgumentException.Create(Msg);
  else
    raise Exception.Create(Msg);
  end;
end;

{ Restores the program's FPU mask, then raises the library's error if the call failed. }
procedure Leave(Status: LongInt; const Saved: TFPUExceptionMask);
begin
  ClearExceptions(False);
  SetExceptionMask(Saved);
  if Status <> NARVO_OK then
    RaiseNarvoError(Status);
end;

function U8(const S: String): UTF8String;
begin
  Result := UTF8String(S);
end;

{ Takes over a string the library allocated. }
function TakeUTF8(P: PAnsiChar): String;
begin
  try
    Result := FromUTF8(P);
  finally
    narvo_free(P);
  end;
end;

function TakeWide(P: PWideChar; Len: LongInt): WideString;
begin
  try
    SetLength(Result, Len);
    if Len > 0 then
      Move(P^, Result[1], Len * SizeOf(WideChar));
  finally
    narvo_free(P);
  end;
end;

{ --- DOM nodes ----------------------------------------------------------------------------- }

type
  { Gives the library's node reference behind a Pascal DOM object. }
  INarvoNodeHandle = interface(IUnknown)
    ['{A3DB3D99-3FD4-44FC-9C83-11DC55A7875E}']
    function NodeHandle: Pointer;
  end;

  TNarvoNodeObject = class(TInterfacedObject, INarvoNodeHandle)
  protected
    FNode: Pointer;
  public
    constructor Create(ANode: Pointer);
    destructor Destroy; override;
    function NodeHandle: Pointer;
  end;

  TNarvoDOMNode = class(TNarvoNodeObject, IXMLDOMNode)
  public
    function Get_nodeName: WideString;
    function Get_text: WideString;
    function Get_xml: WideString;
    function getAttribute(const Name: WideString): Variant;
  end;

  TNarvoDOMNodeList = class(TNarvoNodeObject, IXMLDOMNodeList)
  public
    function Get_length: Integer;
    function Get_item(Index: Integer): IXMLDOMNode;
  end;

  { The variant kind that carries a DOM node or node list, read by late binding. }
  TNarvoNodeVariantType = class(TInvokeableVariantType)
  public
    procedure Clear(var V: TVarData); override;
    procedure Copy(var Dest: TVarData; const Source: TVarData; const Indirect: Boolean); override;
    procedure CastTo(var Dest: TVarData; const Source: TVarData;
      const AVarType: TVarType); override;
    function GetProperty(var Dest: TVarData; const V: TVarData;
      const Name: String): Boolean; override;
    function DoFunction(var Dest: TVarData; const V: TVarData; const Name: String;
      const Arguments: TVarDataArray): Boolean; override;
  end;

var
  NodeVariantType: TNarvoNodeVariantType = nil;

constructor TNarvoNodeObject.Create(ANode: Pointer);
begin
  inherited Create;
  FNode := ANode;
end;

destructor TNarvoNodeObject.Destroy;
begin
  narvo_node_release(FNode);
  inherited Destroy;
end;

function TNarvoNodeObject.NodeHandle: Pointer;
begin
  Result := FNode;
end;

function TNarvoDOMNode.Get_nodeName: WideString;
var
  M: TFPUExceptionMask;
  P: PWideChar;
  L: LongInt;
begin
  M := Enter;
  Leave(narvo_node_name(FNode, @P, @L), M);
  Result := TakeWide(P, L);
end;

function TNarvoDOMNode.Get_text: WideString;
var
  M: TFPUExceptionMask;
  P: PWideChar;
  L: LongInt;
begin
  M := Enter;
  Leave(narvo_node_text(FNode, @P, @L), M);
  Result := TakeWide(P, L);
end;

function TNarvoDOMNode.Get_xml: WideString;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_node_xml(FNode, @P), M);
  Result := UTF8Decode(UTF8String(TakeUTF8(P)));
end;

function TNarvoDOMNode.getAttribute(const Name: WideString): Variant;
var
  M: TFPUExceptionMask;
  P: PWideChar;
  L, Found: LongInt;
begin
  M := Enter;
  Leave(narvo_node_get_attribute(FNode, PWideChar(Name), Length(Name), @Found, @P, @L), M);
  if Found <> 0 then
    Result := TakeWide(P, L)
  else
    Result := Null;
end;

function TNarvoDOMNodeList.Get_length: Integer;
var
  M: TFPUExceptionMask;
  L: LongInt;
begin
  M := Enter;
  Leave(narvo_node_list_length(FNode, @L), M);
  Result := L;
end;

function TNarvoDOMNodeList.Get_item(Index: Integer): IXMLDOMNode;
var
  M: TFPUExceptionMask;
  N: Pointer;
begin
  M := Enter;
  Leave(narvo_node_list_item(FNode, Index, @N), M);
  Result := TNarvoDOMNode.Create(N);
end;

{ Wraps a node reference (taking it over) in the Pascal object of its kind. }
function WrapNode(N: Pointer): IUnknown;
begin
  if narvo_node_kind(N) = NARVO_NODE_LIST then
    Result := TNarvoDOMNodeList.Create(N) as IXMLDOMNodeList
  else
    Result := TNarvoDOMNode.Create(N) as IXMLDOMNode;
end;

function NodeVariant(const Obj: IUnknown): Variant;
begin
  Result := Unassigned;
  TVarData(Result).VType := NodeVariantType.VarType;
  TVarData(Result).VUnknown := nil;
  IUnknown(TVarData(Result).VUnknown) := Obj;
end;

procedure TNarvoNodeVariantType.Clear(var V: TVarData);
begin
  IUnknown(V.VUnknown) := nil;
  V.VType := varEmpty;
end;

procedure TNarvoNodeVariantType.Copy(var Dest: TVarData; const Source: TVarData;
  const Indirect: Boolean);
begin
  Dest.VType := Source.VType;
  Dest.VUnknown := nil;
  IUnknown(Dest.VUnknown) := IUnknown(Source.VUnknown);
end;

procedure TNarvoNodeVariantType.CastTo(var Dest: TVarData; const Source: TVarData;
  const AVarType: TVarType);
var
  Node: IXMLDOMNode;
begin
  case AVarType of
    varUnknown: Variant(Dest) := IUnknown(Source.VUnknown);
    varOleStr, varString, varUString:
      if Supports(IUnknown(Source.VUnknown), IXMLDOMNode, Node) then
      begin
        Variant(Dest) := Node.text;
        if AVarType <> varOleStr then
          Variant(Dest) := VarAsType(Variant(Dest), AVarType);
      end
      else
        RaiseCastError;
  else
    RaiseCastError;
  end;
end;

function TNarvoNodeVariantType.GetProperty(var Dest: TVarData; const V: TVarData;
  const Name: String): Boolean;
var
  Node: IXMLDOMNode;
  List: IXMLDOMNodeList;
begin
  Result := True;
  if Supports(IUnknown(V.VUnknown), IXMLDOMNode, Node) then
  begin
    if SameText(Name, 'nodeName') then
      Variant(Dest) := Node.nodeName
    else if SameText(Name, 'text') then
      Variant(Dest) := Node.text
    else if SameText(Name, 'xml') then
      Variant(Dest) := Node.xml
    else
      Result := False;
  end
  else if Supports(IUnknown(V.VUnknown), IXMLDOMNodeList, List) and SameText(Name, 'length') then
    Variant(Dest) := List.length
  else
    Result := False;
end;

function TNarvoNodeVariantType.DoFunction(var Dest: TVarData; const V: TVarData;
  const Name: String; const Arguments: TVarDataArray): Boolean;
var
  Node: IXMLDOMNode;
  List: IXMLDOMNodeList;
begin
  Result := False;
  if System.Length(Arguments) <> 1 then
    Exit;
  if Supports(IUnknown(V.VUnknown), IXMLDOMNode, Node) and SameText(Name, 'getAttribute') then
  begin
    Variant(Dest) := Node.getAttribute(VarToWideStr(Variant(Arguments[0])));
    Result := True;
  end
  else if Supports(IUnknown(V.VUnknown), IXMLDOMNodeList, List) and SameText(Name, 'item') then
  begin
    Variant(Dest) := NodeVariant(List.item[Variant(Arguments[0])]);
    Result := True;
  end;
end;

function VarIsDOMNode(const V: Variant): Boolean;
begin
  Result := (NodeVariantType <> nil) and (FindVarData(V)^.VType = NodeVariantType.VarType);
end;

function VarToDOMNode(const V: Variant): IXMLDOMNode;
begin
  Result := nil;
  if VarIsDOMNode(V) then
    Supports(IUnknown(FindVarData(V)^.VUnknown), IXMLDOMNode, Result);
end;

function VarToDOMNodeList(const V: Variant): IXMLDOMNodeList;
begin
  Result := nil;
  if VarIsDOMNode(V) then
    Supports(IUnknown(FindVarData(V)^.VUnknown), IXMLDOMNodeList, Result);
end;

{ --- Variants across the boundary ---------------------------------------------------------- }

{ A new variant handle; freed by the caller with narvo_variant_destroy. }
function NewHandle: Pointer;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_variant_create(@Result), M);
end;

procedure ToNative(const Value: Variant; H: Pointer); forward;

procedure ArrayToNative(const Value: Variant; H: Pointer);
var
  M: TFPUExceptionMask;
  ElementType: TVarType;
  Low, High, I, Count: Integer;
  Items: array of Pointer;
  Data: Pointer;
begin
  if VarArrayDimCount(Value) <> 1 then
    raise EVariantError.Create('Only one-dimensional variant arrays can be sent');
  ElementType := VarType(Value) and varTypeMask;
  Low := VarArrayLowBound(Value, 1);
  High := VarArrayHighBound(Value, 1);
  Count := High - Low + 1;
  if ElementType = varByte then
  begin
    Data := VarArrayLock(Value);
    try
      M := Enter;
      Leave(narvo_variant_set_bytes(H, Data, Count, Low), M);
    finally
      VarArrayUnlock(Value);
    end;
    Exit;
  end;
  if ElementType = varUString then
    ElementType := varOleStr;
  SetLength(Items, Count);
  for I := 0 to Count - 1 do
    Items[I] := nil;
  try
    for I := 0 to Count - 1 do
    begin
      Items[I] := NewHandle;
      ToNative(VarArrayGet(Value, [Low + I]), Items[I]);
    end;
    M := Enter;
    if Count > 0 then
      Leave(narvo_variant_set_array(H, ElementType, Low, @Items[0], Count), M)
    else
      Leave(narvo_variant_set_array(H, ElementType, Low, nil, 0), M);
  finally
    for I := 0 to Count - 1 do
      narvo_variant_destroy(Items[I]);
  end;
end;

{ The value a by-reference variant points at, as a plain variant. }
function Dereferenced(const D: TVarData): Variant;
var
  T: TVarType;
begin
  T := D.VType and not varByRef;
  Result := Unassigned;
  case T of
    varVariant: Result := PVariant(D.VPointer)^;
    varOleStr: Result := PWideString(D.VPointer)^;
    varString: Result := PAnsiString(D.VPointer)^;
    varUString: Result := PUnicodeString(D.VPointer)^;
    varBoolean: Result := PWordBool(D.VPointer)^;
    varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate, varError,
    varShortInt, varByte, varWord, varLongWord, varInt64, varQWord:
      begin
        TVarData(Result).VType := T;
        TVarData(Result).VInt64 := 0;
        case T of
          varShortInt, varByte: Move(D.VPointer^, TVarData(Result).VInt64, 1);
          varSmallint, varWord: Move(D.VPointer^, TVarData(Result).VInt64, 2);
          varInteger, varSingle, varError, varLongWord: Move(D.VPointer^, TVarData(Result).VInt64, 4);
        else
          Move(D.VPointer^, TVarData(Result).VInt64, 8);
        end;
      end;
  else
    raise EVariantTypeCastError.CreateFmt('Variant of type %d cannot be sent', [D.VType]);
  end;
end;

{ Puts a Pascal variant into the library's variant H. }
procedure ToNative(const Value: Variant; H: Pointer);
var
  M: TFPUExceptionMask;
  D: TVarData;
  T: TVarType;
  Status: LongInt;
  W: WideString;
  S: UTF8String;
  B: SmallInt;
  Handle: INarvoNodeHandle;
begin
  D := FindVarData(Value)^;
  T := D.VType;
  if (T and varByRef) <> 0 then
  begin
    ToNative(Dereferenced(D), H);
    Exit;
  end;
  if (T and varArray) <> 0 then
  begin
    ArrayToNative(Value, H);
    Exit;
  end;
  if (NodeVariantType <> nil) and (T = NodeVariantType.VarType) then
  begin
    if not Supports(IUnknown(D.VUnknown), INarvoNodeHandle, Handle) then
      raise EVariantTypeCastError.Create('Invalid DOM node variant');
    M := Enter;
    Leave(narvo_variant_set_node(H, Handle.NodeHandle, 1), M);
    Exit;
  end;
  M := Enter;
  case T of
    varEmpty: Status := narvo_variant_set_empty(H);
    varNull: Status := narvo_variant_set_null(H);
    varSmallint: Status := narvo_variant_set_raw(H, T, @D.VSmallInt, 2);
    varInteger: Status := narvo_variant_set_raw(H, T, @D.VInteger, 4);
    varSingle: Status := narvo_variant_set_raw(H, T, @D.VSingle, 4);
    varDouble: Status := narvo_variant_set_raw(H, T, @D.VDouble, 8);
    varCurrency: Status := narvo_variant_set_raw(H, T, @D.VCurrency, 8);
    varDate: Status := narvo_variant_set_raw(H, T, @D.VDate, 8);
    varError: Status := narvo_variant_set_raw(H, T, @D.VError, 4);
    varBoolean:
      begin
        if D.VBoolean then
          B := -1
        else
          B := 0;
        Status := narvo_variant_set_raw(H, T, @B, 2);
      end;
    varShortInt: Status := narvo_variant_set_raw(H, T, @D.VShortInt, 1);
    varByte: Status := narvo_variant_set_raw(H, T, @D.VByte, 1);
    varWord: Status := narvo_variant_set_raw(H, T, @D.VWord, 2);
    varLongWord: Status := narvo_variant_set_raw(H, T, @D.VLongWord, 4);
    varInt64: Status := narvo_variant_set_raw(H, T, @D.VInt64, 8);
    varQWord: Status := narvo_variant_set_raw(H, T, @D.VQWord, 8);
    varOleStr, varUString:
      begin
        W := VarToWideStr(Value);
        Status := narvo_variant_set_wide_string(H, PWideChar(W), System.Length(W));
      end;
    varString:
      begin
        S := UTF8String(AnsiString(D.VString));
        Status := narvo_variant_set_string(H, PAnsiChar(S));
      end;
  else
    begin
      SetExceptionMask(M);
      raise EVariantTypeCastError.CreateFmt('Variant of type %d cannot be sent', [T]);
    end;
  end;
  Leave(Status, M);
end;

function FromNative(H: Pointer): Variant; forward;

function ArrayFromNative(H: Pointer): Variant;
var
  M: TFPUExceptionMask;
  ElementType, Low, Count, I: LongInt;
  Bytes: Pointer;
  Item: Pointer;
  Data: Pointer;
begin
  M := Enter;
  Leave(narvo_variant_get_array_info(H, @ElementType, @Low, @Count), M);
  if ElementType = varByte then
  begin
    M := Enter;
    Leave(narvo_variant_get_bytes(H, @Bytes, @Count), M);
    Result := VarArrayCreate([Low, Low + Count - 1], varByte);
    if Count > 0 then
    begin
      Data := VarArrayLock(Result);
      try
        Move(Bytes^, Data^, Count);
      finally
        VarArrayUnlock(Result);
      end;
    end;
    Exit;
  end;
  if ElementType = varNarvoString then
    ElementType := varOleStr;
  Result := VarArrayCreate([Low, Low + Count - 1], ElementType);
  Item := NewHandle;
  try
    for I := 0 to Count - 1 do
    begin
      M := Enter;
      Leave(narvo_variant_get_array_item(H, I, Item), M);
      VarArrayPut(Result, FromNative(Item), [Low + I]);
    end;
  finally
    narvo_variant_destroy(Item);
  end;
end;

{ The library's variant H as a Pascal variant. }
function FromNative(H: Pointer): Variant;
var
  M: TFPUExceptionMask;
  T, Size, L: LongInt;
  Raw: array[0..7] of Byte;
  P: PWideChar;
  N: Pointer;
begin
  Result := Unassigned;
  T := narvo_variant_type(H);
  if (T and varArray) <> 0 then
    Exit(ArrayFromNative(H));
  case T of
    varEmpty: ;
    varNull: Result := Null;
    varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate, varError,
    varBoolean, varShortInt, varByte, varWord, varLongWord, varInt64, varQWord, 22, 23:
      begin
        FillChar(Raw, SizeOf(Raw), 0);
        M := Enter;
        Leave(narvo_variant_get_raw(H, @Raw[0], @Size), M);
        case T of
          22: T := varInteger;
          23: T := varLongWord;
        end;
        TVarData(Result).VType := T;
        TVarData(Result).VInt64 := 0;
        if T = varBoolean then
          TVarData(Result).VBoolean := (Raw[0] or Raw[1]) <> 0
        else
          Move(Raw[0], TVarData(Result).VInt64, Size);
      end;
    varDispatch, varUnknown:
      begin
        M := Enter;
        Leave(narvo_variant_get_node(H, @N), M);
        Result := NodeVariant(WrapNode(N));
      end;
  else
    begin
      M := Enter;
      Leave(narvo_variant_get_wide_string(H, @P, @L), M);
      if T = varNarvoString then
        Result := String(TakeWide(P, L))
      else
        Result := TakeWide(P, L);
    end;
  end;
end;

{ --- Exceptions ---------------------------------------------------------------------------- }

constructor EOleSysError.Create(const Msg: String; AErrorCode: HRESULT);
begin
  inherited Create(Msg);
  FErrorCode := AErrorCode;
end;

constructor EOleException.Create(const Msg: String; AErrorCode: HRESULT; const ASource: String);
begin
  inherited Create(Msg, AErrorCode);
  FSource := ASource;
end;

constructor ESoapCallException.Create(ErrorInfo: TSoapErrorInfo);
begin
  CreateFault(ErrorInfo.GetFaultString, ErrorInfo.GetFaultCode, ErrorInfo.GetFaultDetail);
end;

constructor ESoapCallException.CreateFault(const AFaultString, AFaultCode,
  AFaultDetail: String);
begin
  inherited Create(AFaultString);
  FaultCode := AFaultCode;
  FaultDetail := AFaultDetail;
end;

constructor ESoapCallException.CreateFrom(Source: ESoapCallException);
var
  I: Integer;
begin
  CreateFault(Source.Message, Source.FaultCode, Source.FaultDetail);
  Subcodes := Copy(Source.Subcodes);
  Node := Source.Node;
  Role := Source.Role;
  SetLength(DetailElements, Length(Source.DetailElements));
  for I := 0 to High(DetailElements) do
    DetailElements[I] := Source.DetailElements[I].Clone;
end;

destructor ESoapCallException.Destroy;
var
  I: Integer;
begin
  for I := 0 to High(DetailElements) do
    DetailElements[I].Free;
  inherited Destroy;
end;

function ESoapCallException.FindDetail(const LocalName, Namespace: String): TSoapElement;
var
  I: Integer;
begin
  for I := 0 to High(DetailElements) do
    if (DetailElements[I] <> nil) and (DetailElements[I].Name = LocalName) and
      (DetailElements[I].Namespace = Namespace) then
      Exit(DetailElements[I]);
  Result := nil;
end;

{ --- Parameters ---------------------------------------------------------------------------- }

constructor TSoapParameter.Create(AProcessor: TSoapCallProcessor);
begin
  inherited Create;
  FProcessor := AProcessor;
end;

procedure TSoapParameter.SetName(const AName: String);
begin
  FName := AName;
end;

procedure TSoapInputParameter.SetAsString(const Value: String);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_string(FHandle, PAnsiChar(U8(Value))), M);
end;

procedure TSoapInputParameter.SetAsWideString(const Value: WideString);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_wide_string(FHandle, PWideChar(Value), Length(Value)), M);
end;

procedure TSoapInputParameter.SetAsXML(const Value: WideString);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_xml(FHandle, PWideChar(Value), Length(Value)), M);
end;

procedure TSoapInputParameter.SetAsInteger(Value: Integer);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_integer(FHandle, Value), M);
end;

procedure TSoapInputParameter.SetAsInteger(Value: Int64);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_int64(FHandle, Value), M);
end;

procedure TSoapInputParameter.SetAsFloat(Value: Double);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_float(FHandle, Value), M);
end;

procedure TSoapInputParameter.SetAsCurrency(Value: Currency);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_currency(FHandle, PInt64(@Value)^), M);
end;

procedure TSoapInputParameter.SetAsBoolean(Value: Boolean);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_boolean(FHandle, Ord(Value)), M);
end;

procedure TSoapInputParameter.SetAsDate(Value: TDateTime);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_date(FHandle, Value), M);
end;

procedure TSoapInputParameter.SetAsTime(Value: TDateTime);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_time(FHandle, Value), M);
end;

procedure TSoapInputParameter.SetAsDateTime(Value: TDateTime);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_date_time(FHandle, Value), M);
end;

procedure TSoapInputParameter.SetAsDateTimeEx(Value: TDateTime; DataType: TSoapDataType);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_input_set_as_date_time_ex(FHandle, Value, Ord(DataType)), M);
end;

procedure TSoapInputParameter.SetAsVariantEx(const Value: Variant; DataType: TSoapDataType);
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    ToNative(Value, H);
    M := Enter;
    Leave(narvo_input_set_as_variant_ex(FHandle, H, Ord(DataType)), M);
  finally
    narvo_variant_destroy(H);
  end;
end;

procedure TSoapInputParameter.SetAsVariant(const Value: Variant);
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    ToNative(Value, H);
    M := Enter;
    Leave(narvo_input_set_as_variant(FHandle, H), M);
  finally
    narvo_variant_destroy(H);
  end;
end;

procedure TSoapOutputParameter.SetName(const AName: String);
begin
  FProcessor.GetOutputParam(AName);
end;

procedure TSoapOutputParameter.SetAsResult;
begin
  FProcessor.GetResult;
end;

function TSoapOutputParameter.AsString: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_output_as_string(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

function TSoapOutputParameter.AsWideString: WideString;
var
  M: TFPUExceptionMask;
  P: PWideChar;
  L: LongInt;
begin
  M := Enter;
  Leave(narvo_output_as_wide_string(FHandle, @P, @L), M);
  Result := TakeWide(P, L);
end;

function TSoapOutputParameter.AsVariant: Variant;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    M := Enter;
    Leave(narvo_output_as_variant(FHandle, H), M);
    Result := FromNative(H);
  finally
    narvo_variant_destroy(H);
  end;
end;

function TSoapOutputParameter.AsInteger: Integer;
var
  M: TFPUExceptionMask;
  V: LongInt;
begin
  M := Enter;
  Leave(narvo_output_as_integer(FHandle, @V), M);
  Result := V;
end;

function TSoapOutputParameter.AsInt64: Int64;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_output_as_int64(FHandle, @Result), M);
end;

function TSoapOutputParameter.AsBoolean: Boolean;
var
  M: TFPUExceptionMask;
  V: LongInt;
begin
  M := Enter;
  Leave(narvo_output_as_boolean(FHandle, @V), M);
  Result := V <> 0;
end;

function TSoapOutputParameter.AsFloat: Double;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_output_as_float(FHandle, @Result), M);
end;

function TSoapOutputParameter.AsCurrency: Currency;
var
  M: TFPUExceptionMask;
  V: Int64;
begin
  M := Enter;
  Leave(narvo_output_as_currency(FHandle, @V), M);
  Result := PCurrency(@V)^;
end;

function TSoapOutputParameter.AsDateTime: TDateTime;
var
  M: TFPUExceptionMask;
  V: Double;
begin
  M := Enter;
  Leave(narvo_output_as_date_time(FHandle, -1, @V), M);
  Result := V;
end;

function TSoapOutputParameter.AsDateTime(DataType: TSoapDataType): TDateTime;
var
  M: TFPUExceptionMask;
  V: Double;
begin
  M := Enter;
  Leave(narvo_output_as_date_time(FHandle, Ord(DataType), @V), M);
  Result := V;
end;

function TSoapOutputParameter.InternalAsVariant(DataType: TSoapDataType): Variant;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    M := Enter;
    Leave(narvo_output_internal_as_variant(FHandle, Ord(DataType), H), M);
    Result := FromNative(H);
  finally
    narvo_variant_destroy(H);
  end;
end;

{ --- Fault accessor ------------------------------------------------------------------------ }

function TSoapErrorInfo.GetFaultCode: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_code(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

function TSoapErrorInfo.GetFaultString: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_string(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

function TSoapErrorInfo.GetFaultDetail: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_detail(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

function TSoapErrorInfo.GetFaultSubcodes: TSoapStringArray;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
  N, I: LongInt;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_subcode_count(FHandle, @N), M);
  Result := nil;
  SetLength(Result, N);
  for I := 0 to N - 1 do
  begin
    M := Enter;
    Leave(narvo_error_info_get_fault_subcode(FHandle, I, @P), M);
    Result[I] := TakeUTF8(P);
  end;
end;

function TSoapErrorInfo.GetFaultNode: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_node(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

function TSoapErrorInfo.GetFaultRole: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_role(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

{ --- Call processor ------------------------------------------------------------------------ }

constructor TSoapCallProcessor.Create(const EndPointURL: String);
var
  M: TFPUExceptionMask;
begin
  inherited Create;
  M := Enter;
  Leave(narvo_processor_create(PAnsiChar(U8(EndPointURL)), @FHandle), M);
  FOwnsHandle := True;
end;

constructor TSoapCallProcessor.CreateBorrowed(AHandle: Pointer);
begin
  inherited Create;
  FHandle := AHandle;
  FOwnsHandle := False;
end;

destructor TSoapCallProcessor.Destroy;
var
  M: TFPUExceptionMask;
begin
  if FOwnsHandle and (FHandle <> nil) then
  begin
    M := Enter;
    narvo_processor_destroy(FHandle);
    Leave(NARVO_OK, M);
  end;
  FHandle := nil;
  FOutputParam.Free;
  FInputParam.Free;
  FErrorInfo.Free;
  inherited Destroy;
end;

procedure TSoapCallProcessor.BeginMethod(const MethodName, SoapAction: String);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_begin_method(FHandle, PAnsiChar(U8(MethodName)),
    PAnsiChar(U8(SoapAction))), M);
end;

function TSoapCallProcessor.AddInputParam(const Name: String): TSoapInputParameter;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_add_input_param(FHandle, PAnsiChar(U8(Name)), @H), M);
  if FInputParam = nil then
    FInputParam := TSoapInputParameter.Create(Self);
  FInputParam.FHandle := H;
  FInputParam.FName := Name;
  Result := FInputParam;
end;

{ The fault the last call raised, with what the error record does not carry (subcodes, node,
  role, detail elements) read from the processor's fault accessor. }
function FaultException(Processor: TSoapCallProcessor): ESoapCallException;
var
  E: TNarvoError;
  Info: TSoapErrorInfo;
begin
  narvo_last_error(@E);
  Result := ESoapCallException.CreateFault(FromUTF8(E.message), FromUTF8(E.fault_code),
    FromUTF8(E.fault_detail));
  try
    Info := Processor.GetErrorInfo;
    Result.Subcodes := Info.GetFaultSubcodes;
    Result.Node := Info.GetFaultNode;
    Result.Role := Info.GetFaultRole;
    Result.DetailElements := Info.GetFaultDetailElements;
  except
    Result.Free;
    raise;
  end;
end;

procedure TSoapCallProcessor.EndMethod;
var
  M: TFPUExceptionMask;
  Status: LongInt;
begin
  M := Enter;
  Status := narvo_processor_end_method(FHandle);
  if Status = NARVO_E_SOAP_CALL then
  begin
    Leave(NARVO_OK, M);
    raise FaultException(Self);
  end;
  Leave(Status, M);
end;

{ Points the Pascal reader at the library's reader H, which now stands where asked. }
function PositionedOutput(Processor: TSoapCallProcessor; H: Pointer): TSoapOutputParameter;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  if Processor.FOutputParam = nil then
    Processor.FOutputParam := TSoapOutputParameter.Create(Processor);
  Result := Processor.FOutputParam;
  Result.FHandle := H;
  M := Enter;
  Leave(narvo_output_get_name(H, @P), M);
  Result.FName := TakeUTF8(P);
end;

function TSoapCallProcessor.GetResult: TSoapOutputParameter;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_result(FHandle, @H), M);
  Result := PositionedOutput(Self, H);
end;

function TSoapCallProcessor.GetOutputParam(const Name: String): TSoapOutputParameter;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_output_param(FHandle, PAnsiChar(U8(Name)), @H), M);
  Result := PositionedOutput(Self, H);
end;

function TSoapCallProcessor.GetErrorInfo: TSoapErrorInfo;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_error_info(FHandle, @H), M);
  if FErrorInfo = nil then
    FErrorInfo := TSoapErrorInfo.Create;
  FErrorInfo.FHandle := H;
  Result := FErrorInfo;
end;

procedure TSoapCallProcessor.SetEndPointURL(const URL: String);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_set_end_point_url(FHandle, PAnsiChar(U8(URL))), M);
end;

function TSoapCallProcessor.GetEndPointURL: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_processor_get_end_point_url(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

procedure TSoapCallProcessor.SetConnectorProperty(const Name: String; const Value: Variant);
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    ToNative(Value, H);
    M := Enter;
    Leave(narvo_processor_set_connector_property(FHandle, PAnsiChar(U8(Name)), H), M);
  finally
    narvo_variant_destroy(H);
  end;
end;

function TSoapCallProcessor.GetConnectorProperty(const Name: String): Variant;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    M := Enter;
    Leave(narvo_processor_get_connector_property(FHandle, PAnsiChar(U8(Name)), H), M);
    Result := FromNative(H);
  finally
    narvo_variant_destroy(H);
  end;
end;

procedure TSoapCallProcessor.SetTimeout(Milliseconds: Integer);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_set_timeout(FHandle, Milliseconds), M);
end;

procedure TSoapCallProcessor.SetConnected(Value: Boolean);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_set_connected(FHandle, Ord(Value)), M);
end;

function TSoapCallProcessor.GetState: TSoapCallState;
var
  S: LongInt;
begin
  narvo_processor_get_state(FHandle, @S, nil);
  Result := TSoapCallState(S);
end;

function TSoapCallProcessor.GetConnected: Boolean;
var
  C: LongInt;
begin
  narvo_processor_get_state(FHandle, nil, @C);
  Result := C <> 0;
end;

{ --- Proxy base object --------------------------------------------------------------------- }

{ The caller's TStream behind the library's stream callbacks. A Pascal exception must not pass
  through the library, so each callback reports a failure as -1 instead. }
function StreamRead(Context: Pointer; Buffer: Pointer; Count: Int64): Int64; cdecl;
begin
  try
    Result := TStream(Context).Read(Buffer^, Count);
  except
    Result := -1;
  end;
end;

function StreamWrite(Context: Pointer; Buffer: Pointer; Count: Int64): Int64; cdecl;
begin
  try
    Result := TStream(Context).Write(Buffer^, Count);
  except
    Result := -1;
  end;
end;

function StreamSeek(Context: Pointer; Offset: Int64; Origin: LongInt): Int64; cdecl;
begin
  try
    Result := TStream(Context).Seek(Offset, TSeekOrigin(Origin));
  except
    Result := -1;
  end;
end;

function NativeStream(Stream: TStream): TNarvoStream;
begin
  Result.context := Stream;
  Result.read := StreamRead;
  Result.write := StreamWrite;
  Result.seek := StreamSeek;
end;

constructor TSoapObject.Create(const URI: String);
var
  M: TFPUExceptionMask;
  P: Pointer;
begin
  inherited Create;
  M := Enter;
  Leave(narvo_soap_object_create(PAnsiChar(U8(URI)), @FHandle), M);
  M := Enter;
  Leave(narvo_soap_object_call_processor(FHandle, @P), M);
  FCallProcessor := TSoapCallProcessor.CreateBorrowed(P);
end;

destructor TSoapObject.Destroy;
var
  M: TFPUExceptionMask;
begin
  FCallProcessor.Free;
  if FHandle <> nil then
  begin
    M := Enter;
    narvo_soap_object_destroy(FHandle);
    Leave(NARVO_OK, M);
  end;
  inherited Destroy;
end;

function TSoapObject.GetPropValue(const Name: String): OleVariant;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    M := Enter;
    Leave(narvo_soap_object_get_prop_value(FHandle, PAnsiChar(U8(Name)), H), M);
    Result := FromNative(H);
  finally
    narvo_variant_destroy(H);
  end;
end;

procedure TSoapObject.SetPropValue(const Name: String; const Value: OleVariant);
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  H := NewHandle;
  try
    ToNative(Variant(Value), H);
    M := Enter;
    Leave(narvo_soap_object_set_prop_value(FHandle, PAnsiChar(U8(Name)), H), M);
  finally
    narvo_variant_destroy(H);
  end;
end;

procedure TSoapObject.AssignProperties(const Source: ISoapConnectorProperties);
var
  Stream: TMemoryStream;
begin
  Stream := TMemoryStream.Create;
  try
    Source.WriteProperties(Stream);
    Stream.Position := 0;
    ReadProperties(Stream);
  finally
    Stream.Free;
  end;
end;

procedure TSoapObject.WriteProperties(Stream: TStream);
var
  M: TFPUExceptionMask;
  S: TNarvoStream;
begin
  S := NativeStream(Stream);
  M := Enter;
  Leave(narvo_soap_object_write_properties(FHandle, S), M);
end;

procedure TSoapObject.ReadProperties(Stream: TStream);
var
  M: TFPUExceptionMask;
  S: TNarvoStream;
begin
  S := NativeStream(Stream);
  M := Enter;
  Leave(narvo_soap_object_read_properties(FHandle, S), M);
end;

procedure TSoapObject.SetCredentials(const User, Password: String; PasswordType: TPasswordType);
begin
  FCallProcessor.SetCredentials(User, Password, PasswordType);
end;

procedure TSoapObject.ClearCredentials;
begin
  FCallProcessor.ClearCredentials;
end;

procedure TSoapObject.SetAddressing(Version: TWsaVersion);
begin
  FCallProcessor.SetAddressing(Version);
end;

procedure TSoapObject.SetTimeout(Milliseconds: Integer);
begin
  FCallProcessor.SetTimeout(Milliseconds);
end;

procedure TSoapObject.SetEndPointURL(const URL: String);
begin
  FCallProcessor.SetEndPointURL(URL);
end;

function TSoapObject.GetEndPointURL: String;
begin
  Result := FCallProcessor.GetEndPointURL;
end;

function TSoapObject.GetCallProcessor: TSoapCallProcessor;
begin
  Result := FCallProcessor;
end;

{ --- Unit routines ------------------------------------------------------------------------- }

function XSDTypeFromSoapType(DataType: TSoapDataType): Integer;
begin
  Result := narvo_xsd_type_from_soap_type(Ord(DataType));
end;

function SoapTypeFromXSDType(XSDType: Integer): TSoapDataType;
begin
  Result := TSoapDataType(narvo_soap_type_from_xsd_type(XSDType));
end;

function SoapTypeFromVariant(const Value: Variant): TSoapDataType;
var
  M: TFPUExceptionMask;
  H: Pointer;
  T: LongInt;
begin
  H := NewHandle;
  try
    ToNative(Value, H);
    M := Enter;
    Leave(narvo_soap_type_from_variant(H, @T), M);
    Result := TSoapDataType(T);
  finally
    narvo_variant_destroy(H);
  end;
end;

function IsProxyServerEnabled(var ProxyServer: String; var ProxyPort: Integer): Boolean;
var
  M: TFPUExceptionMask;
  S: UTF8String;
  P: PAnsiChar;
  Port, Enabled: LongInt;
begin
  S := U8(ProxyServer);
  P := PAnsiChar(S);
  Port := ProxyPort;
  M := Enter;
  Leave(narvo_is_proxy_server_enabled(@P, @Port, @Enabled), M);
  ProxyServer := TakeUTF8(P);
  ProxyPort := Port;
  Result := Enabled <> 0;
end;


{ --- Elements ------------------------------------------------------------------------------ }

const
  MaxSoapElementDepth = 256;

{ The library's own copy of a tree, which the caller destroys. Deeper trees than the library
  takes are refused here, before the recursion could go further. }
function ElementToNative(E: TSoapElement; Depth: Integer = 1): Pointer;
var
  M: TFPUExceptionMask;
  C: Pointer;
  I, Status: Integer;
begin
  if Depth > MaxSoapElementDepth then
    raise EOleException.Create('SoapElement: the element is nested more than ' +
      IntToStr(MaxSoapElementDepth) + ' levels deep', HRESULT($80070057), 'SoapElement');
  M := Enter;
  Status := narvo_element_create(PAnsiChar(U8(E.Name)), PAnsiChar(U8(E.Namespace)), @Result);
  if Status = NARVO_OK then
    Status := narvo_element_set_text(Result, PAnsiChar(E.Text));
  if Status = NARVO_OK then
    Status := narvo_element_set_xsi_type(Result, PAnsiChar(U8(E.XsiType)));
  if Status = NARVO_OK then
    Status := narvo_element_set_nil(Result, Ord(E.IsNil));
  if Status <> NARVO_OK then
    narvo_element_destroy(Result);
  Leave(Status, M);
  try
    for I := 0 to High(E.FChildren) do
    begin
      C := ElementToNative(E.FChildren[I], Depth + 1);
      M := Enter;
      Status := narvo_element_append_child(Result, C);
      narvo_element_destroy(C);
      Leave(Status, M);
    end;
  except
    narvo_element_destroy(Result);
    raise;
  end;
end;

function NativeString(H: Pointer; Getter: Pointer): String;
type
  TGetter = function(e: Pointer; out_: PPAnsiChar): LongInt; cdecl;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(TGetter(Getter)(H, @P), M);
  Result := TakeUTF8(P);
end;

{ A tree of the library's (at most 256 levels deep) as a new TSoapElement. }
function ElementFromNative(H: Pointer): TSoapElement;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
  C: Pointer;
  N, I, Nil_: LongInt;
begin
  Result := TSoapElement.Create(NativeString(H, @narvo_element_get_name),
    NativeString(H, @narvo_element_get_namespace));
  try
    M := Enter;
    Leave(narvo_element_get_text(H, @P), M);
    try
      Result.Text := UTF8String(P);
    finally
      narvo_free(P);
    end;
    Result.XsiType := NativeString(H, @narvo_element_get_xsi_type);
    M := Enter;
    Leave(narvo_element_get_nil(H, @Nil_), M);
    Result.IsNil := Nil_ <> 0;
    M := Enter;
    Leave(narvo_element_child_count(H, @N), M);
    SetLength(Result.FChildren, N);
    for I := 0 to N - 1 do
    begin
      M := Enter;
      Leave(narvo_element_child(H, I, @C), M);
      Result.FChildren[I] := ElementFromNative(C);
    end;
  except
    Result.Free;
    raise;
  end;
end;

{ Takes over a tree the library handed out. }
function TakeElement(H: Pointer): TSoapElement;
begin
  try
    Result := ElementFromNative(H);
  finally
    narvo_element_destroy(H);
  end;
end;

constructor TSoapElement.Create(const AName: String; const ANamespace: String);
begin
  inherited Create;
  Name := AName;
  Namespace := ANamespace;
end;

destructor TSoapElement.Destroy;
var
  I: Integer;
begin
  for I := 0 to High(FChildren) do
    FChildren[I].Free;
  inherited Destroy;
end;

function TSoapElement.Clone: TSoapElement;
var
  I: Integer;
begin
  Result := TSoapElement.Create(Name, Namespace);
  try
    Result.Text := Text;
    Result.XsiType := XsiType;
    Result.IsNil := IsNil;
    SetLength(Result.FChildren, Length(FChildren));
    for I := 0 to High(FChildren) do
      if FChildren[I] <> nil then
        Result.FChildren[I] := FChildren[I].Clone;
  except
    Result.Free;
    raise;
  end;
end;

function TSoapElement.GetCount: Integer;
begin
  Result := Length(FChildren);
end;

function TSoapElement.GetChild(Index: Integer): TSoapElement;
begin
  if (Index < 0) or (Index > High(FChildren)) then
    raise EListError.Create('List index out of bounds (' + IntToStr(Index) + ')');
  Result := FChildren[Index];
end;

function TSoapElement.AddChild(const AName, ANamespace: String): TSoapElement;
begin
  Result := TSoapElement.Create(AName, ANamespace);
  Add(Result);
end;

procedure TSoapElement.Add(Child: TSoapElement);
begin
  SetLength(FChildren, Length(FChildren) + 1);
  FChildren[High(FChildren)] := Child;
end;

function TSoapElement.Child(const LocalName: String): TSoapElement;
var
  I: Integer;
begin
  for I := 0 to High(FChildren) do
    if FChildren[I].Name = LocalName then
      Exit(FChildren[I]);
  Result := nil;
end;

function TSoapElement.ChildrenNamed(const LocalName: String): TSoapElementArray;
var
  I, N: Integer;
begin
  Result := nil;
  SetLength(Result, Length(FChildren));
  N := 0;
  for I := 0 to High(FChildren) do
    if FChildren[I].Name = LocalName then
    begin
      Result[N] := FChildren[I];
      Inc(N);
    end;
  SetLength(Result, N);
end;

function TSoapElement.Extract(Index: Integer): TSoapElement;
begin
  Result := GetChild(Index);
  FChildren[Index] := nil;
end;

function TSoapElement.Xml: String;
var
  H: Pointer;
begin
  H := ElementToNative(Self);
  try
    Result := NativeString(H, @narvo_element_xml);
  finally
    narvo_element_destroy(H);
  end;
end;

procedure TSoapElement.SetAsWideString(const Value: WideString);
begin
  Text := UTF8Encode(Value);
end;

procedure TSoapElement.SetAsInteger(Value: Int64);
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_text_from_int64(Value, @P), M);
  Text := UTF8String(TakeUTF8(P));
end;

procedure TSoapElement.SetAsFloat(Value: Double);
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_text_from_double(Value, @P), M);
  Text := UTF8String(TakeUTF8(P));
end;

procedure TSoapElement.SetAsCurrency(Value: Currency);
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_text_from_currency(PInt64(@Value)^, @P), M);
  Text := UTF8String(TakeUTF8(P));
end;

procedure TSoapElement.SetAsBoolean(Value: Boolean);
begin
  if Value then
    Text := 'true'
  else
    Text := 'false';
end;

procedure TSoapElement.SetAsDateTime(Value: TDateTime; DataType: TSoapDataType);
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_text_from_date_time(Value, Ord(DataType), @P), M);
  Text := UTF8String(TakeUTF8(P));
end;

function TSoapElement.AsWideString: WideString;
begin
  Result := UTF8Decode(Text);
end;

function TSoapElement.AsInteger: Integer;
var
  V: Int64;
begin
  V := AsInt64;
  if (V < Low(Integer)) or (V > High(Integer)) then
    raise EConvertError.Create('''' + String(Text) + ''' is not a valid integer value');
  Result := V;
end;

function TSoapElement.AsInt64: Int64;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_text_to_int64(PAnsiChar(Text), @Result), M);
end;

function TSoapElement.AsFloat: Double;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_text_to_double(PAnsiChar(Text), @Result), M);
end;

function TSoapElement.AsCurrency: Currency;
var
  M: TFPUExceptionMask;
  V: Int64;
begin
  M := Enter;
  Leave(narvo_text_to_currency(PAnsiChar(Text), @V), M);
  Result := PCurrency(@V)^;
end;

function TSoapElement.AsBoolean: Boolean;
var
  M: TFPUExceptionMask;
  V: LongInt;
begin
  M := Enter;
  Leave(narvo_text_to_boolean(PAnsiChar(Text), @V), M);
  Result := V <> 0;
end;

function TSoapElement.AsDateTime(DataType: TSoapDataType): TDateTime;
var
  M: TFPUExceptionMask;
  V: Double;
begin
  M := Enter;
  Leave(narvo_text_to_date_time(PAnsiChar(Text), Ord(DataType), @V), M);
  Result := V;
end;

function SoapCallOptions(const Namespace: String; Style: TSoapStyle; Use: TSoapUse;
  QualifiedParameters, Bare: Boolean): TSoapCallOptions;
begin
  Result := SoapCallOptions(Namespace, Style, Use, QualifiedParameters, Bare, svSoap11, '');
end;

function SoapCallOptions(const Namespace: String; Style: TSoapStyle; Use: TSoapUse;
  QualifiedParameters, Bare: Boolean; Version: TSoapVersion;
  const Action: String): TSoapCallOptions;
begin
  Result.Namespace := Namespace;
  Result.Style := Style;
  Result.Use := Use;
  Result.QualifiedParameters := QualifiedParameters;
  Result.Bare := Bare;
  Result.Version := Version;
  Result.Action := Action;
end;

procedure TSoapInputParameter.SetAsElement(Value: TSoapElement);
var
  M: TFPUExceptionMask;
  H: Pointer;
  Status: LongInt;
begin
  if Value = nil then
    raise EArgumentException.Create('Invalid argument: value');
  H := ElementToNative(Value);
  M := Enter;
  Status := narvo_input_set_as_element(FHandle, H);
  narvo_element_destroy(H);
  Leave(Status, M);
end;

procedure TSoapInputParameter.SetAsArray(const Items: array of TSoapElement;
  const ItemXsdType: String);
var
  M: TFPUExceptionMask;
  Handles: array of Pointer;
  I, Status: Integer;
begin
  SetLength(Handles, Length(Items));
  try
    for I := 0 to High(Items) do
      Handles[I] := ElementToNative(Items[I]);
    M := Enter;
    if Length(Handles) = 0 then
      Status := narvo_input_set_as_array(FHandle, nil, 0, PAnsiChar(U8(ItemXsdType)))
    else
      Status := narvo_input_set_as_array(FHandle, @Handles[0], Length(Handles),
        PAnsiChar(U8(ItemXsdType)));
    Leave(Status, M);
  finally
    for I := 0 to High(Handles) do
      narvo_element_destroy(Handles[I]);
  end;
end;

function TSoapOutputParameter.AsElement: TSoapElement;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_output_as_element(FHandle, @H), M);
  Result := TakeElement(H);
end;

procedure TSoapCallProcessor.BeginMethod(const MethodName, SoapAction: String;
  const Options: TSoapCallOptions);
var
  M: TFPUExceptionMask;
  O: TNarvoCallOptions2;
  Ns, Action: UTF8String;
begin
  Ns := U8(Options.Namespace);
  Action := U8(Options.Action);
  O.struct_size := SizeOf(O);
  O.namespace_uri := PAnsiChar(Ns);
  O.style := Ord(Options.Style);
  O.use := Ord(Options.Use);
  O.qualified_parameters := Ord(Options.QualifiedParameters);
  O.bare := Ord(Options.Bare);
  O.soap_version := Ord(Options.Version);
  O.action := PAnsiChar(Action);
  M := Enter;
  Leave(narvo_processor_begin_method_ex2(FHandle, PAnsiChar(U8(MethodName)),
    PAnsiChar(U8(SoapAction)), O), M);
end;

function TSoapCallProcessor.GetOutputElements(const Name: String): TSoapElement;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_output_elements(FHandle, PAnsiChar(U8(Name)), @H), M);
  Result := TakeElement(H);
end;

function TSoapCallProcessor.GetResponseElement: TSoapElement;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_response_element(FHandle, @H), M);
  Result := TakeElement(H);
end;

{ The children of a list element the library handed out, each the caller's from now on. }
function TakeElementList(H: Pointer): TSoapElementArray;
var
  List: TSoapElement;
  I: Integer;
begin
  List := TakeElement(H);
  try
    Result := nil;
    SetLength(Result, List.Count);
    for I := 0 to List.Count - 1 do
      Result[I] := List.Extract(I);
  finally
    List.Free;
  end;
end;

function TSoapErrorInfo.GetFaultDetailElements: TSoapElementArray;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_error_info_get_fault_detail_elements(FHandle, @H), M);
  Result := TakeElementList(H);
end;

procedure TSoapCallProcessor.AddRequestHeader(Element: TSoapElement; MustUnderstand: Boolean;
  const Actor: String);
var
  M: TFPUExceptionMask;
  H: Pointer;
  Status: LongInt;
begin
  if Element = nil then
    raise EArgumentException.Create('Invalid argument: element');
  H := ElementToNative(Element);
  M := Enter;
  Status := narvo_processor_add_request_header(FHandle, H, Ord(MustUnderstand),
    PAnsiChar(U8(Actor)));
  narvo_element_destroy(H);
  Leave(Status, M);
end;

procedure TSoapCallProcessor.ClearRequestHeaders;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_clear_request_headers(FHandle), M);
end;

procedure TSoapCallProcessor.SetCredentials(const User, Password: String;
  PasswordType: TPasswordType);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_set_credentials(FHandle, PAnsiChar(U8(User)), PAnsiChar(U8(Password)),
    Ord(PasswordType)), M);
end;

procedure TSoapCallProcessor.ClearCredentials;
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_clear_credentials(FHandle), M);
end;

procedure TSoapCallProcessor.SetSecurityTimestamp(Seconds: Integer);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_set_security_timestamp(FHandle, Seconds), M);
end;

procedure TSoapCallProcessor.SetAddressing(Version: TWsaVersion);
var
  M: TFPUExceptionMask;
begin
  M := Enter;
  Leave(narvo_processor_set_addressing(FHandle, Ord(Version)), M);
end;

function TSoapCallProcessor.GetResponseHeader(const Name: String): TSoapElement;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_response_header(FHandle, PAnsiChar(U8(Name)), @H), M);
  if H = nil then
    Exit(nil);
  Result := TakeElement(H);
end;

function TSoapCallProcessor.GetResponseHeaders: TSoapElement;
var
  M: TFPUExceptionMask;
  H: Pointer;
begin
  M := Enter;
  Leave(narvo_processor_get_response_headers(FHandle, @H), M);
  Result := TakeElement(H);
end;

function TSoapCallProcessor.RelatesTo: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_processor_get_relates_to(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

function TSoapCallProcessor.LastMessageId: String;
var
  M: TFPUExceptionMask;
  P: PAnsiChar;
begin
  M := Enter;
  Leave(narvo_processor_get_last_message_id(FHandle, @P), M);
  Result := TakeUTF8(P);
end;

initialization
  NodeVariantType := TNarvoNodeVariantType.Create;

finalization
  FreeAndNil(NodeVariantType);

end.
