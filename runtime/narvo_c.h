/* The call runtime as a C interface, for programs in other languages (the Free Pascal unit
 * uSoapProcessor in bindings/pascal is written over it).
 *
 * Handles. Every object is reached through an opaque handle:
 *   narvo_processor   a call processor; created by narvo_processor_create and freed by
 *                     narvo_processor_destroy, or borrowed from a proxy object (never freed then)
 *   narvo_input       the processor's input writer        } owned by the processor: the same
 *   narvo_output      the processor's output reader       } handle on every call, valid while
 *   narvo_error_info  the processor's fault accessor      } the processor lives; never freed
 *   narvo_soap_object a proxy base object (connector properties and their stream); created by
 *                     narvo_soap_object_create, freed by narvo_soap_object_destroy
 *   narvo_variant     a variant value; created by narvo_variant_create, freed by
 *                     narvo_variant_destroy; it owns what it holds
 *   narvo_node        a reference to a DOM node, element or node list that a variant held
 *                     (AsVariant gives the response element); freed by narvo_node_release
 *   narvo_element     an XML element as plain data (name, namespace, text, children), for
 *                     complex values both ways: created by narvo_element_create or handed out
 *                     by a reader (narvo_output_as_element, ...), freed by
 *                     narvo_element_destroy; a child handle (narvo_element_child) is borrowed
 *
 * Errors. Every function that can fail returns an int status: NARVO_OK (0), or the kind of the
 * error (NARVO_E_...). Nothing is ever thrown across this interface. After a failure,
 * narvo_last_error describes it: the kind, the message, the exception's class name, and for a
 * SOAP fault its code and detail, for a toolkit error its status code and source. The record
 * belongs to the calling thread and stays as it is until the next failure on that thread.
 *
 * Strings. 8-bit strings are UTF-8 and end with a zero byte. 16-bit strings are UTF-16 code
 * units with an explicit length (they may hold zeros). A string handed out is allocated by the
 * library and must be freed with narvo_free; a 16-bit one ends with an extra zero unit.
 *
 * Values. Currency is a 64-bit integer scaled by 10 000; a date-time is a double counting days
 * since 1899-12-30; a data kind (TSoapDataType) is its ordinal, 0 (xsdAnyType) to 26 (xsdCustom).
 * Variant type codes are the OLE ones (varEmpty 0 ... varUInt64 21, 256 for an 8-bit string,
 * with 0x2000 added for an array).
 *
 * Floating point: the library expects the platform's default floating-point environment (all
 * exceptions masked). A caller whose language unmasks them must mask them around each call.
 *
 * Threads: the interface holds no global state besides the per-thread error record; a
 * processor and what it hands out must be used by one thread at a time.
 */
#ifndef NARVO_C_H
#define NARVO_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define NARVO_C_API __attribute__((visibility("default")))
#else
#define NARVO_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; it grows when functions are added. */
#define NARVO_C_VERSION                                                                            \
  3 /* 2: call options, element trees, value text; 3: SOAP 1.2, headers,                           \
       credentials, addressing, SOAP 1.2 fault parts */

/* Error kinds. Each names the exception class the C++ runtime raised; a subclass reports the
 * most specific kind listed here. */
enum narvo_status {
  NARVO_OK = 0,
  NARVO_E_EXCEPTION = 1,         /* Exception: a plain error of the runtime */
  NARVO_E_ABORT = 2,             /* EAbort: the silent abort (BeginMethod while sending) */
  NARVO_E_SOAP_CALL = 3,         /* ESoapCallException: the response carried a SOAP fault */
  NARVO_E_OLE = 4,               /* EOleException: a toolkit object failed */
  NARVO_E_CONVERT = 5,           /* EConvertError */
  NARVO_E_VARIANT = 6,           /* EVariantError */
  NARVO_E_VARIANT_TYPE_CAST = 7, /* EVariantTypeCastError */
  NARVO_E_VARIANT_OVERFLOW = 8,  /* EVariantOverflowError */
  NARVO_E_LIST = 9,              /* EListError */
  NARVO_E_IN_OUT = 10,           /* EInOutError (error_code holds its code) */
  NARVO_E_STREAM = 11,           /* EStreamError */
  NARVO_E_READ = 12,             /* EReadError */
  NARVO_E_FCREATE = 13,          /* EFCreateError */
  NARVO_E_FOPEN = 14,            /* EFOpenError */
  NARVO_E_REGISTRY = 15,         /* ERegistryException */
  NARVO_E_INI_FILE = 16,         /* EIniFileException */
  NARVO_E_OUT_OF_MEMORY = 17,    /* allocation failed */
  NARVO_E_INVALID_ARGUMENT = 18, /* a null handle or pointer where one is required */
  NARVO_E_UNKNOWN = 19           /* any other C++ exception */
};

typedef struct narvo_error {
  int32_t kind;             /* an enum narvo_status value */
  int32_t error_code;       /* EOleException's status code, EInOutError's code; else 0 */
  const char* message;      /* the exception's message (a SOAP fault's fault string) */
  const char* class_name;   /* "ESoapCallException", "EOleException", ... */
  const char* fault_code;   /* ESoapCallException only; else "" */
  const char* fault_detail; /* ESoapCallException only; else "" */
  const char* source;       /* EOleException's source; else "" */
} narvo_error;

typedef struct narvo_processor narvo_processor;
typedef struct narvo_input narvo_input;
typedef struct narvo_output narvo_output;
typedef struct narvo_error_info narvo_error_info;
typedef struct narvo_soap_object narvo_soap_object;
typedef struct narvo_variant narvo_variant;
typedef struct narvo_node narvo_node;
typedef struct narvo_element narvo_element;

/* How one call's request is shaped, as a WSDL binding describes it (narvo_processor_begin_method
 * gives the defaults: rpc, encoded, namespace "http://tempuri.org/message/").
 *   rpc:              <m:method xmlns:m="ns"><part>..</part></m:method>
 *   document wrapped: <m:method xmlns:m="ns"><m:part>..</m:part></m:method> (qualified)
 *   document bare:    <m:part xmlns:m="ns">..</m:part>, one body child per input */
enum narvo_style { NARVO_STYLE_RPC = 0, NARVO_STYLE_DOCUMENT = 1 };
enum narvo_use { NARVO_USE_ENCODED = 0, NARVO_USE_LITERAL = 1 };
typedef struct narvo_call_options {
  const char* namespace_uri;    /* rpc: the method element's; document: the body elements' */
  int32_t style;                /* enum narvo_style */
  int32_t use;                  /* enum narvo_use; literal writes no encodingStyle, no xsi:type */
  int32_t qualified_parameters; /* non-zero: parameter elements in namespace_uri */
  int32_t bare; /* document style only: no wrapper, inputs named by their elements */
} narvo_call_options;

/* The call options of version 3 and later. A caller sets struct_size to sizeof(its
 * narvo_call_options2) and the library reads no field beyond it, so a program built against this
 * header keeps working with a later library whose struct has grown at its end, and fields a
 * later header appends read as zero for this one's callers. (narvo_call_options keeps its
 * version-2 layout for the callers built against it.) A zeroed struct with struct_size set is
 * an rpc/encoded SOAP 1.1 call in the default namespace. */
enum narvo_soap_version { NARVO_SOAP_11 = 0, NARVO_SOAP_12 = 1 };
typedef struct narvo_call_options2 {
  uint32_t struct_size; /* sizeof(narvo_call_options2) as the caller knows it */
  const char* namespace_uri;
  int32_t style;
  int32_t use;
  int32_t qualified_parameters;
  int32_t bare;
  /* Version 3. */
  int32_t soap_version; /* enum narvo_soap_version: 1.2 writes the 1.2 envelope and sends the
                           action in the Content-Type */
  const char* action;   /* the WS-Addressing Action when addressing is on; null or "" sends
                           the SOAPAction */
} narvo_call_options2;

/* How a WS-Security UsernameToken carries the password. */
enum narvo_password_type { NARVO_PASSWORD_TEXT = 0, NARVO_PASSWORD_DIGEST = 1 };
/* Which WS-Addressing headers a call sends. */
enum narvo_wsa_version {
  NARVO_WSA_NONE = 0,
  NARVO_WSA_W3C2005 = 1,       /* http://www.w3.org/2005/08/addressing */
  NARVO_WSA_SUBMISSION2004 = 2 /* http://schemas.xmlsoap.org/ws/2004/08/addressing */
};

/* --- General ------------------------------------------------------------------------------ */

NARVO_C_API int32_t narvo_c_version(void);
/* The calling thread's last error. The strings stay valid until the next failing call on this
 * thread. Before any failure, kind is NARVO_OK and the strings are empty. Never fails. */
NARVO_C_API void narvo_last_error(narvo_error* out);
/* Frees a string the library handed out; null is allowed. */
NARVO_C_API void narvo_free(void* p);

/* --- Data kinds --------------------------------------------------------------------------- */

/* The toolkit type code of a data kind; -1 outside the enumeration. Never fails. */
NARVO_C_API int32_t narvo_xsd_type_from_soap_type(int32_t data_type);
/* The data kind of a toolkit type code; 0 (xsdAnyType) for a code without one. Never fails. */
NARVO_C_API int32_t narvo_soap_type_from_xsd_type(int32_t xsd_type);
/* The data kind SetAsVariant would choose for the value. */
NARVO_C_API int narvo_soap_type_from_variant(const narvo_variant* value, int32_t* data_type);

/* --- Call processor ----------------------------------------------------------------------- */

NARVO_C_API int narvo_processor_create(const char* end_point_url, narvo_processor** out);
/* Disconnects and frees the processor with everything it handed out; null is allowed. A
 * processor borrowed from a proxy object must not be destroyed. */
NARVO_C_API void narvo_processor_destroy(narvo_processor* processor);

NARVO_C_API int narvo_processor_begin_method(narvo_processor* p, const char* method_name,
                                             const char* soap_action);
/* A call shaped as options say; for a bare document call method_name names no element. The
 * options hold until the next begin_method, for the inputs and for reading the outputs. A style
 * or use outside its enumeration is NARVO_E_INVALID_ARGUMENT and begins nothing. */
NARVO_C_API int narvo_processor_begin_method_ex(narvo_processor* p, const char* method_name,
                                                const char* soap_action,
                                                const narvo_call_options* options);
/* The same with the version-3 options (see narvo_call_options2). A struct_size smaller than the
 * version-2 fields, or a style, use or SOAP version outside its enumeration, is
 * NARVO_E_INVALID_ARGUMENT and begins nothing. */
NARVO_C_API int narvo_processor_begin_method_ex2(narvo_processor* p, const char* method_name,
                                                 const char* soap_action,
                                                 const narvo_call_options2* options);
NARVO_C_API int narvo_processor_add_input_param(narvo_processor* p, const char* name,
                                                narvo_input** out);
NARVO_C_API int narvo_processor_end_method(narvo_processor* p);
NARVO_C_API int narvo_processor_get_result(narvo_processor* p, narvo_output** out);
NARVO_C_API int narvo_processor_get_output_param(narvo_processor* p, const char* name,
                                                 narvo_output** out);
NARVO_C_API int narvo_processor_get_error_info(narvo_processor* p, narvo_error_info** out);
NARVO_C_API int narvo_processor_set_end_point_url(narvo_processor* p, const char* url);
NARVO_C_API int narvo_processor_get_end_point_url(narvo_processor* p, char** out);
NARVO_C_API int narvo_processor_set_connector_property(narvo_processor* p, const char* name,
                                                       const narvo_variant* value);
/* Puts the property's value into the existing variant out. */
NARVO_C_API int narvo_processor_get_connector_property(narvo_processor* p, const char* name,
                                                       narvo_variant* out);
NARVO_C_API int narvo_processor_set_timeout(narvo_processor* p, int32_t milliseconds);
NARVO_C_API int narvo_processor_set_connected(narvo_processor* p, int32_t connected);
/* Every output element of that name (a local name in any namespace, or "{namespace}local"), in
 * document order, as the children of a new element without a name; none found gives no
 * children. Literal arrays repeat an element. The caller destroys out. */
NARVO_C_API int narvo_processor_get_output_elements(narvo_processor* p, const char* name,
                                                    narvo_element** out);
/* The response's body child (the rpc response element, the document wrapper or the bare result)
 * as a new element the caller destroys. */
NARVO_C_API int narvo_processor_get_response_element(narvo_processor* p, narvo_element** out);
/* The state (0 idle, 1 preparing input, 2 call in progress) and whether it is connected. */
NARVO_C_API int narvo_processor_get_state(narvo_processor* p, int32_t* state, int32_t* connected);

/* --- What every later call carries in its SOAP header -------------------------------------
 * Each setting holds for every later call of the processor until it is changed. */

/* Appends a header entry: a copy of element (a whole tree, written as literal XML), with
 * mustUnderstand when must_understand is non-zero and actor (SOAP 1.1) or role (SOAP 1.2) when
 * not null or "". element stays the caller's. Entries go out in the order added, before the
 * security and addressing headers. */
NARVO_C_API int narvo_processor_add_request_header(narvo_processor* p, const narvo_element* element,
                                                   int32_t must_understand, const char* actor);
/* Drops every entry added with narvo_processor_add_request_header. */
NARVO_C_API int narvo_processor_clear_request_headers(narvo_processor* p);
/* A WS-Security UsernameToken in every later call; password_type is an enum
 * narvo_password_type. The password is never written to the error record, a trace or a log. */
NARVO_C_API int narvo_processor_set_credentials(narvo_processor* p, const char* user,
                                                const char* password, int32_t password_type);
NARVO_C_API int narvo_processor_clear_credentials(narvo_processor* p);
/* With credentials, a wsu:Timestamp expiring seconds after its creation; 0 sends none. */
NARVO_C_API int narvo_processor_set_security_timestamp(narvo_processor* p, int32_t seconds);
/* version: an enum narvo_wsa_version. */
NARVO_C_API int narvo_processor_set_addressing(narvo_processor* p, int32_t version);
/* The last answer's header entries (a fault's too), in document order, as the children of a new
 * element without a name; no Header gives no children. The caller destroys out. */
NARVO_C_API int narvo_processor_get_response_headers(narvo_processor* p, narvo_element** out);
/* The first of them named name ("local", "{namespace}local" or "{}local") as a new element the
 * caller destroys; out is null (and the status NARVO_OK) when there is none. */
NARVO_C_API int narvo_processor_get_response_header(narvo_processor* p, const char* name,
                                                    narvo_element** out);
/* The last answer's wsa:RelatesTo, "" when it has none. */
NARVO_C_API int narvo_processor_get_relates_to(narvo_processor* p, char** out);
/* The wsa:MessageID the last request went out with, "" without addressing. */
NARVO_C_API int narvo_processor_get_last_message_id(narvo_processor* p, char** out);

/* Reads the user's Internet proxy settings. server (in and out) is replaced by a new string
 * the caller frees, or left as passed; port likewise. */
NARVO_C_API int narvo_is_proxy_server_enabled(char** server, int32_t* port, int32_t* enabled);

/* --- Input writer: each call writes one whole element named as the last add_input_param ---- */

NARVO_C_API int narvo_input_set_as_string(narvo_input* in, const char* value);
NARVO_C_API int narvo_input_set_as_wide_string(narvo_input* in, const uint16_t* value,
                                               int32_t length);
NARVO_C_API int narvo_input_set_as_xml(narvo_input* in, const uint16_t* value, int32_t length);
NARVO_C_API int narvo_input_set_as_integer(narvo_input* in, int32_t value);
NARVO_C_API int narvo_input_set_as_int64(narvo_input* in, int64_t value);
NARVO_C_API int narvo_input_set_as_float(narvo_input* in, double value);
NARVO_C_API int narvo_input_set_as_currency(narvo_input* in, int64_t value);
NARVO_C_API int narvo_input_set_as_boolean(narvo_input* in, int32_t value);
NARVO_C_API int narvo_input_set_as_date(narvo_input* in, double value);
NARVO_C_API int narvo_input_set_as_time(narvo_input* in, double value);
NARVO_C_API int narvo_input_set_as_date_time(narvo_input* in, double value);
NARVO_C_API int narvo_input_set_as_date_time_ex(narvo_input* in, double value, int32_t data_type);
NARVO_C_API int narvo_input_set_as_variant(narvo_input* in, const narvo_variant* value);
NARVO_C_API int narvo_input_set_as_variant_ex(narvo_input* in, const narvo_variant* value,
                                              int32_t data_type);
/* An element named as the parameter whose content is value's text or children (each with its
 * own name and namespace), with value's nil and, with encoded use only, its xsi:type. value's
 * own name and namespace are not used; value stays the caller's. */
NARVO_C_API int narvo_input_set_as_element(narvo_input* in, const narvo_element* value);
/* Encoded use: a SOAP-encoded array of <item> elements, each typed by its own xsi:type or else
 * item_xsd_type ("xsd:int"). Literal use: the parameter's element once per item, nothing for
 * no items. Items' names are not used. */
NARVO_C_API int narvo_input_set_as_array(narvo_input* in, const narvo_element* const* items,
                                         int32_t count, const char* item_xsd_type);

/* --- Output reader: reads the element GetResult or GetOutputParam positioned it on -------- */

/* The parameter's name: after get_result, the result element's qualified name. */
NARVO_C_API int narvo_output_get_name(narvo_output* o, char** out);
NARVO_C_API int narvo_output_as_string(narvo_output* o, char** out);
NARVO_C_API int narvo_output_as_wide_string(narvo_output* o, uint16_t** out, int32_t* length);
/* The element itself: out becomes a varDispatch variant holding a node (narvo_variant_get_node).*/
NARVO_C_API int narvo_output_as_variant(narvo_output* o, narvo_variant* out);
NARVO_C_API int narvo_output_as_integer(narvo_output* o, int32_t* out);
NARVO_C_API int narvo_output_as_int64(narvo_output* o, int64_t* out);
NARVO_C_API int narvo_output_as_boolean(narvo_output* o, int32_t* out);
NARVO_C_API int narvo_output_as_float(narvo_output* o, double* out);
NARVO_C_API int narvo_output_as_currency(narvo_output* o, int64_t* out);
/* data_type -1: the kind follows the text's shape ("T": date-time, "yyyy-mm-dd": date, else a
 * time); otherwise xsdDate, xsdTime or xsdTimeInstant. */
NARVO_C_API int narvo_output_as_date_time(narvo_output* o, int32_t data_type, double* out);
NARVO_C_API int narvo_output_internal_as_variant(narvo_output* o, int32_t data_type,
                                                 narvo_variant* out);
/* The element where the reader stands, as a new element the caller destroys. */
NARVO_C_API int narvo_output_as_element(narvo_output* o, narvo_element** out);

/* --- Fault accessor ----------------------------------------------------------------------- */

NARVO_C_API int narvo_error_info_get_fault_code(narvo_error_info* e, char** out);
NARVO_C_API int narvo_error_info_get_fault_string(narvo_error_info* e, char** out);
NARVO_C_API int narvo_error_info_get_fault_detail(narvo_error_info* e, char** out);
/* SOAP 1.2: the Subcode values under the Code, outermost first (none for SOAP 1.1): their
 * number, and the one at index (0-based; NARVO_E_LIST outside them). */
NARVO_C_API int narvo_error_info_get_fault_subcode_count(narvo_error_info* e, int32_t* count);
NARVO_C_API int narvo_error_info_get_fault_subcode(narvo_error_info* e, int32_t index, char** out);
/* SOAP 1.2's Node; "" for SOAP 1.1. */
NARVO_C_API int narvo_error_info_get_fault_node(narvo_error_info* e, char** out);
/* SOAP 1.2's Role, SOAP 1.1's faultactor; "" when the fault has none. */
NARVO_C_API int narvo_error_info_get_fault_role(narvo_error_info* e, char** out);
/* The detail's child elements (SOAP 1.2: Detail's) as the children of a new element without a
 * name, for typed fault details; the caller destroys out. */
NARVO_C_API int narvo_error_info_get_fault_detail_elements(narvo_error_info* e,
                                                           narvo_element** out);

/* --- Proxy base object -------------------------------------------------------------------- */

NARVO_C_API int narvo_soap_object_create(const char* uri, narvo_soap_object** out);
/* Frees the object and its processor; null is allowed. */
NARVO_C_API void narvo_soap_object_destroy(narvo_soap_object* object);
/* The object's processor, borrowed: valid while the object lives; never destroyed by callers. */
NARVO_C_API int narvo_soap_object_call_processor(narvo_soap_object* object, narvo_processor** out);
NARVO_C_API int narvo_soap_object_get_prop_value(narvo_soap_object* object, const char* name,
                                                 narvo_variant* out);
NARVO_C_API int narvo_soap_object_set_prop_value(narvo_soap_object* object, const char* name,
                                                 const narvo_variant* value);
/* Copies the saved properties of source into object. */
NARVO_C_API int narvo_soap_object_assign_properties(narvo_soap_object* object,
                                                    narvo_soap_object* source);

/* The caller's byte stream, for the connector-property stream. read and write return the bytes
 * moved (fewer at the end of the stream), or -1 for an error; none of them may throw or unwind
 * through the library. Only the functions an operation needs must be set. */
typedef struct narvo_stream {
  void* context;
  int64_t (*read)(void* context, void* buffer, int64_t count);
  int64_t (*write)(void* context, const void* buffer, int64_t count);
  /* origin: 0 from the beginning, 1 from the current position, 2 from the end. Returns the new
   * position, or -1 for an error. */
  int64_t (*seek)(void* context, int64_t offset, int32_t origin);
} narvo_stream;

/* Writes the set properties and the terminator at the stream's position. */
NARVO_C_API int narvo_soap_object_write_properties(narvo_soap_object* object,
                                                   const narvo_stream* stream);
/* Reads and applies entries up to the terminator; entries applied before an error stay. */
NARVO_C_API int narvo_soap_object_read_properties(narvo_soap_object* object,
                                                  const narvo_stream* stream);

/* --- Variants ----------------------------------------------------------------------------- */

NARVO_C_API int narvo_variant_create(narvo_variant** out);
NARVO_C_API void narvo_variant_destroy(narvo_variant* v);
/* The type code; 0 for a null handle. Never fails. */
NARVO_C_API int32_t narvo_variant_type(const narvo_variant* v);
NARVO_C_API int narvo_variant_set_empty(narvo_variant* v);
NARVO_C_API int narvo_variant_set_null(narvo_variant* v);
/* A fixed-size value from its bytes as held in memory (little-endian): varSmallint, varInteger,
 * varSingle, varDouble, varCurrency, varDate, varError, varBoolean (2 bytes, 0 false), varShortInt,
 * varByte, varWord, varLongWord, varInt64, varUInt64, varInt, varUInt. */
NARVO_C_API int narvo_variant_set_raw(narvo_variant* v, int32_t type, const void* data,
                                      int32_t size);
NARVO_C_API int narvo_variant_set_wide_string(narvo_variant* v, const uint16_t* text,
                                              int32_t length);
/* The run time's 8-bit string (type 256), UTF-8. */
NARVO_C_API int narvo_variant_set_string(narvo_variant* v, const char* text);
/* A varDispatch (dispatch true) or varUnknown variant holding the node's object. */
NARVO_C_API int narvo_variant_set_node(narvo_variant* v, const narvo_node* node, int32_t dispatch);
/* A one-dimensional array of element_type from count values (copied); a byte array
 * (element_type varByte) keeps its bytes packed: use narvo_variant_set_bytes for it. */
NARVO_C_API int narvo_variant_set_array(narvo_variant* v, int32_t element_type, int32_t low_bound,
                                        const narvo_variant* const* items, int32_t count);
NARVO_C_API int narvo_variant_set_bytes(narvo_variant* v, const uint8_t* bytes, int32_t count,
                                        int32_t low_bound);
/* The fixed-size value's bytes as held in memory, into an 8-byte buffer, and their number. */
NARVO_C_API int narvo_variant_get_raw(const narvo_variant* v, uint8_t* buffer8, int32_t* size);
/* The value as a 16-bit string by the run time's variant conversion. */
NARVO_C_API int narvo_variant_get_wide_string(const narvo_variant* v, uint16_t** out,
                                              int32_t* length);
/* The object of a varDispatch or varUnknown variant, as a new node reference. */
NARVO_C_API int narvo_variant_get_node(const narvo_variant* v, narvo_node** out);
NARVO_C_API int narvo_variant_get_array_info(const narvo_variant* v, int32_t* element_type,
                                             int32_t* low_bound, int32_t* count);
/* Copies item index (0-based, whatever the low bound) into the existing variant out. */
NARVO_C_API int narvo_variant_get_array_item(const narvo_variant* v, int32_t index,
                                             narvo_variant* out);
/* A byte array's bytes, borrowed: valid while v is unchanged. */
NARVO_C_API int narvo_variant_get_bytes(const narvo_variant* v, const uint8_t** bytes,
                                        int32_t* count);

/* --- Elements ------------------------------------------------------------------------------
 * Trees are at most 256 levels deep (MaxSoapElementDepth); adding a child that would make one
 * deeper is NARVO_E_OLE and changes nothing. */

/* A new element without children; null name or namespace_uri is "". */
NARVO_C_API int narvo_element_create(const char* name, const char* namespace_uri,
                                     narvo_element** out);
/* Frees an element made by the library with all its children; null is allowed. A borrowed child
 * handle must not be destroyed. */
NARVO_C_API void narvo_element_destroy(narvo_element* e);
/* Text content (UTF-8), used when the element has no children. */
NARVO_C_API int narvo_element_set_text(narvo_element* e, const char* text);
/* The xsi:type, written with encoded use only ("xsd:int", "{urn:x}Person"); "" writes none. */
NARVO_C_API int narvo_element_set_xsi_type(narvo_element* e, const char* xsi_type);
/* xsi:nil="true" when nil is non-zero. */
NARVO_C_API int narvo_element_set_nil(narvo_element* e, int32_t nil);
/* Appends a copy of child (a whole tree) as e's last child; child stays the caller's. Child
 * handles borrowed from e before are no longer valid. */
NARVO_C_API int narvo_element_append_child(narvo_element* e, const narvo_element* child);
/* Readers. Strings are new copies the caller frees with narvo_free. */
NARVO_C_API int narvo_element_get_name(const narvo_element* e, char** out);
NARVO_C_API int narvo_element_get_namespace(const narvo_element* e, char** out);
NARVO_C_API int narvo_element_get_text(const narvo_element* e, char** out);
NARVO_C_API int narvo_element_get_xsi_type(const narvo_element* e, char** out);
NARVO_C_API int narvo_element_get_nil(const narvo_element* e, int32_t* nil);
NARVO_C_API int narvo_element_child_count(const narvo_element* e, int32_t* count);
/* The child at index (0-based), borrowed: valid while e lives and gets no child appended.
 * NARVO_E_LIST outside the children. */
NARVO_C_API int narvo_element_child(const narvo_element* e, int32_t index,
                                    const narvo_element** out);
/* The element serialised on its own, every namespace it uses declared in it (UTF-8). */
NARVO_C_API int narvo_element_xml(const narvo_element* e, char** out);

/* --- Value text --------------------------------------------------------------------------
 * Simple values as the typed writers write them and the typed readers read them, the same under
 * every locale, for element text. The readers ignore white space around the text and fail with
 * NARVO_E_CONVERT for text that is not such a value. */

NARVO_C_API int narvo_text_from_int64(int64_t value, char** out);
NARVO_C_API int narvo_text_from_double(double value, char** out); /* INF, -INF, NaN included */
NARVO_C_API int narvo_text_from_currency(int64_t value, char** out);
/* data_type: xsdDate, xsdTime or xsdTimeInstant. */
NARVO_C_API int narvo_text_from_date_time(double value, int32_t data_type, char** out);
NARVO_C_API int narvo_text_to_int64(const char* text, int64_t* out);
NARVO_C_API int narvo_text_to_double(const char* text, double* out);
NARVO_C_API int narvo_text_to_currency(const char* text, int64_t* out);
/* "true", "false" (any letter case), "1" or "0". */
NARVO_C_API int narvo_text_to_boolean(const char* text, int32_t* out);
NARVO_C_API int narvo_text_to_date_time(const char* text, int32_t data_type, double* out);

/* --- DOM nodes ---------------------------------------------------------------------------- */

/* What a node reference holds. */
enum narvo_node_kind {
  NARVO_NODE_OTHER = 0,   /* an object of another kind */
  NARVO_NODE = 1,         /* a DOM node: nodeName, text, xml */
  NARVO_NODE_ELEMENT = 2, /* a DOM element: a node with attributes */
  NARVO_NODE_LIST = 3     /* a DOM node list: length, item */
};

NARVO_C_API int32_t narvo_node_kind(const narvo_node* node);
NARVO_C_API void narvo_node_release(narvo_node* node);
/* The qualified name as written in the response, prefix included. */
NARVO_C_API int narvo_node_name(const narvo_node* node, uint16_t** out, int32_t* length);
/* All text inside the node, without markup. */
NARVO_C_API int narvo_node_text(const narvo_node* node, uint16_t** out, int32_t* length);
/* The node as XML, UTF-8. */
NARVO_C_API int narvo_node_xml(const narvo_node* node, char** out);
/* An element's attribute: found is 0 and out null when there is none. */
NARVO_C_API int narvo_node_get_attribute(const narvo_node* node, const uint16_t* name,
                                         int32_t name_length, int32_t* found, uint16_t** out,
                                         int32_t* length);
NARVO_C_API int narvo_node_list_length(const narvo_node* node, int32_t* length);
NARVO_C_API int narvo_node_list_item(const narvo_node* node, int32_t index, narvo_node** out);

#ifdef __cplusplus
}
#endif

#endif
