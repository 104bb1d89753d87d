// A service's procedures as one table of rows, and the one run of the
// dispatcher steps (svc.hpp) that every service's calls go through.
//
// A service's dispatcher is a single line that hands its table to svc_run:
// the run finds the row by procedure number and version, decodes the
// arguments into one zero-filled block, runs the row's check and then its
// procedure, answers, and releases the block, and knows no procedure by name.
#pragma once

#include <cstdint>

#include "rpc/svc.hpp"
#include "rpc/xdr.hpp"

// A procedure: its decoded argument record and the request; its result
// record, valid until its next call, or null for no reply at all.
using svc_handler = void* (*)(void* args, svc_request* request);

// A check of the decoded arguments before the procedure runs: null lets the
// procedure run; anything else is the result to answer with instead, coded
// by the program's refusal routine, and the procedure does not run. What
// the check found for the procedure it leaves in request->granted, an area
// of SVC_GRANT_AREA bytes (aligned for any record) that lives for the call,
// so that nothing passes between the two but the request.
using svc_check = void* (*)(void* args, svc_request* request);
constexpr uint16_t SVC_GRANT_AREA = 4096;

// A typed procedure (record*, request) called through the row's shape.
template <auto F>
struct svc_handler_of;
template <typename A, typename R, R* (*F)(A*, svc_request*)>
struct svc_handler_of<F> {
  static void* call(void* args, svc_request* request) { return F(static_cast<A*>(args), request); }
};
template <auto F>
inline constexpr svc_handler HANDLER = &svc_handler_of<F>::call;

// Every version of the program (a row's versions).
constexpr uint32_t SVC_ALL_VERSIONS = 0xFFFFFFFFu;
// The bit of version v (v below 32) in a versions mask.
constexpr uint32_t svc_version_bit(uint32_t v) { return 1u << v; }

struct svc_procedure {
  uint32_t number;
  const char* name;
  uint32_t versions;  // the versions that serve it: bit v for version v
  xdrproc args;
  xdrproc result;
  svc_handler run;
  uint16_t args_size;  // of the argument record
  svc_check check;     // null: none
};

struct svc_program {
  const svc_procedure* procedures;
  uint16_t count;
  // One argument block serves every row: it holds the largest record
  // (svc_largest_args), and is never empty.
  uint16_t args_size;
  // The block each call's arguments are decoded into, args_size bytes,
  // cleared for every call; null: one of local_alloc for each call.
  void* args_block;
  // Codes what a row's check answers with; null when no row has a check.
  xdrproc refusal;
  // Trace lines of the program, none when null or 0: a text printed for a
  // procedure number outside the table, and a string printed when the
  // argument block cannot be had.
  const char* no_procedure_line;
  uint16_t no_memory_string;
};

template <uint16_t N>
constexpr uint16_t svc_largest_args(const svc_procedure (&rows)[N]) {
  uint16_t n = 0;
  for (const svc_procedure& row : rows) n = row.args_size > n ? row.args_size : n;
  return n;
}

// The row of program for a procedure number under a version; null when the
// table has none, or the row does not serve the version.
const svc_procedure* svc_find_procedure(const svc_program& program, uint32_t version, uint32_t number);

// A row run on decoded arguments: the check's refusal (coded by the
// program's refusal routine), or the procedure's result (by the row's);
// record null for no reply.
struct svc_outcome {
  void* record;
  bool refused;
};
// Step 4 of svc.hpp: the row's check, then, when it lets the call in, the
// procedure, with the call's grant area in request->granted meanwhile.
svc_outcome svc_call(const svc_procedure& row, void* args, svc_request* request);

// The steps of svc.hpp for one call of program: a number outside the table,
// or a row the call's version does not serve, gets reply_no_procedure; a
// block that cannot be had, reply_system_error; arguments that do not
// decode, reply_garbage_args; a result that cannot be sent,
// reply_system_error.
void svc_run(const svc_program& program, svc_request* request, svc_transport* transport);
