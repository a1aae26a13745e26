// The WSML document: which object and method implement each operation.
#include "toolkit/wsdlreader/Session.h"

#include <map>

namespace narvo::wsdlreader {

// The WSML file is loaded from the root location derived from wsml, and its root element must have
// the local name servicemapping; otherwise the failure names the location and the root element it
// found.
void TReadSession::ApplyWsml(TModel& model, std::string_view wsml) {
  TDoc* d = LoadDoc(wsdlfetch::RootLocation(wsml));
  const pugi::xml_node root = d->Xml.document_element();
  if (xmlns::LocalName(root.name()) != "servicemapping") {
    Fail(wsdlerror::kNotWsdl,
         d->Location.Text + " is not a WSML document (its root is <" + root.name() + ">)");
  }
  // Matches element nodes by local name only, so any namespace prefix on the WSML elements is
  // accepted.
  auto named = [](pugi::xml_node n, std::string_view local) {
    return n.type() == pugi::node_element && xmlns::LocalName(n.name()) == local;
  };
  // Keyed by service, port and operation names joined with newlines; the value pairs the PROGID
  // with the method.
  std::map<std::string, std::pair<std::string, std::string>> map; // service\nport\nop
  for (pugi::xml_node s : root.children()) {
    if (!named(s, "service")) {
      continue;
    }
    // Built per service, so an execute element can only resolve a using ID declared in its own
    // service.
    std::map<std::string, std::string> progIds;
    for (pugi::xml_node u : s.children()) {
      if (named(u, "using")) {
        progIds[u.attribute("ID").value()] = u.attribute("PROGID").value();
      }
    }
    for (pugi::xml_node p : s.children()) {
      if (!named(p, "port")) {
        continue;
      }
      for (pugi::xml_node o : p.children()) {
        if (!named(o, "operation")) {
          continue;
        }
        // Only the first execute child counts, and an operation without one leaves no entry.
        const pugi::xml_node ex =
            o.find_child([&](pugi::xml_node n) { return named(n, "execute"); });
        if (!ex) {
          continue;
        }
        // When uses names no known ID, the PROGID is stored empty and the method is still kept.
        const auto pid = progIds.find(ex.attribute("uses").value());
        // emplace keeps the first entry for a repeated service/port/operation triple.
        map.emplace(std::string(s.attribute("name").value()) + "\n" + p.attribute("name").value() +
                        "\n" + o.attribute("name").value(),
                    std::make_pair(pid == progIds.end() ? std::string() : pid->second,
                                   std::string(ex.attribute("method").value())));
      }
    }
  }
  std::string key;
  for (auto& s : model.Services) {
    for (auto& p : s.Ports) {
      for (auto& o : p.Operations) {
        // Builds the same key from the snapshot, e.g. "Calc\nP1\nAdd". Matching is exact and
        // case-sensitive, and operations without an entry keep their existing values.
        key.assign(model.Text[s.Name])
            .append("\n")
            .append(model.Text[p.Name])
            .append("\n")
            .append(model.Text[o.Name]);
        const auto it = map.find(key);
        if (it != map.end()) {
          o.ObjectProgId = Intern(it->second.first);
          o.ObjectMethod = Intern(it->second.second);
        }
      }
    }
  }
}

} // namespace narvo::wsdlreader
