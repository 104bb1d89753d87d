// The port mapping list, newest mapping first. No two nodes share program,
// version and protocol.
#include "rpc/pmap_table.hpp"

#include "common/memory.hpp"
#include "common/trace.hpp"

// Keeps port mappings in a linked list whose nodes are allocated on entry and freed on removal.
// pmap_set looks for the same key before it links a node, so pmap_getport and pmap_unset can stop
// at their first match. pmap_count changes with the list and holds it to its limit.
int16_t trace_pmap = 0;

namespace {

struct pmaplist {
  uint32_t prog;
  uint32_t vers;
  uint32_t prot;
  // 32 bits wide, though pmap_set takes 16, so that xdr_u_long can code it in place.
  uint32_t port;
  pmaplist* next;
};

pmaplist* pmap_head = nullptr;
uint16_t pmap_count = 0;

constexpr uint16_t kTraceRegister = 17;

}  // namespace

bool_t pmap_set(uint32_t program, uint32_t version, uint32_t protocol, uint16_t port) {
  if (protocol != PMAP_IPPROTO_UDP && protocol != PMAP_IPPROTO_TCP) return 0;
  for (pmaplist* n = pmap_head; n != nullptr; n = n->next) {
    if (n->prog == program && n->vers == version && n->prot == protocol) return 0;
  }
  if (pmap_count >= PMAP_TABLE_MAX) return 0;
  auto* node = static_cast<pmaplist*>(local_alloc(sizeof(pmaplist)));
  if (node == nullptr) return 0;
  node->prog = program;
  node->vers = version;
  node->prot = protocol;
  node->port = port;
  node->next = pmap_head;
  pmap_head = node;
  ++pmap_count;
  if (trace_pmap) trace_string(kTraceRegister, node->prog, node->vers, node->port);
  return 1;
}

bool_t pmap_unset(uint32_t program, uint32_t version, uint32_t protocol) {
  // link is the address of the pointer leading to the node, pmap_head or a next field, so removing
  // the first node needs no special case.
  for (pmaplist** link = &pmap_head; *link != nullptr; link = &(*link)->next) {
    pmaplist* n = *link;
    if (n->prog == program && n->vers == version && n->prot == protocol) {
      *link = n->next;
      local_free(n);
      --pmap_count;
      return 1;
    }
  }
  return 0;
}

uint32_t pmap_getport(uint32_t program, uint32_t version, uint32_t protocol) {
  for (pmaplist* n = pmap_head; n != nullptr; n = n->next) {
    if (n->prog == program && n->vers == version && n->prot == protocol) return n->port;
  }
  return 0;
}

bool_t xdr_pmap_table(XDR* xdrs, void*) {
  if (xdrs->op != XDR_ENCODE) return 1;
  for (pmaplist* n = pmap_head; n != nullptr; n = n->next) {
    bool_t more = 1;
    if (!xdr_bool(xdrs, &more) || !xdr_u_long(xdrs, &n->prog) || !xdr_u_long(xdrs, &n->vers) ||
        !xdr_u_long(xdrs, &n->prot) || !xdr_u_long(xdrs, &n->port)) {
      return 0;
    }
  }
  // An empty table is this false alone; two mappings take 2 * 20 + 4 = 44 bytes.
  bool_t end = 0;
  return xdr_bool(xdrs, &end);
}

void pmap_clear() {
  while (pmap_head != nullptr) {
    // Read before the free, as the node cannot be used after it.
    pmaplist* next = pmap_head->next;
    local_free(pmap_head);
    pmap_head = next;
  }
  pmap_count = 0;
}
