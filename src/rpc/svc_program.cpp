// The run of the dispatcher steps over a program's table of rows.
#include "rpc/svc_program.hpp"

#include <cstddef>
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"

const svc_procedure* svc_find_procedure(const svc_program& program, uint32_t version, uint32_t number) {
  for (uint16_t i = 0; i < program.count; ++i) {
    const svc_procedure& row = program.procedures[i];
    if (row.number != number) continue;
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. A
    // mask of 12 serves versions 2 and 3; version 4 tests bit 16 and gets null. The first row with
    // the number decides, so a later row with the same number is not reached.
    bool served = version < 32 && (row.versions & svc_version_bit(version)) != 0;
    return served ? &row : nullptr;
  }
  return nullptr;
}

namespace {

// A program's own block is shared by its calls: taking it again wipes the arguments of the call
// before.
void* take_block(const svc_program& program) {
  if (program.args_block == nullptr) return local_alloc(program.args_size);
  std::memset(program.args_block, 0, program.args_size);
  return program.args_block;
}

// Comparing pointers tells whose block it is; only one from local_alloc is freed.
void release_block(const svc_program& program, void* args) {
  if (args != program.args_block) local_free(args);
}

}  // namespace

// The grant area lives on this stack frame and is not cleared, so the procedure may read only what
// the check wrote, and no returned record may point into it.
svc_outcome svc_call(const svc_procedure& row, void* args, svc_request* request) {
  alignas(std::max_align_t) char grant[SVC_GRANT_AREA];
  request->granted = grant;
  svc_outcome out{nullptr, false};
  if (row.check != nullptr) out.record = row.check(args, request);
  out.refused = out.record != nullptr;
  if (!out.refused) out.record = row.run(args, request);
  request->granted = nullptr;
  return out;
}

void svc_run(const svc_program& program, svc_request* request, svc_transport* transport) {
  const svc_procedure* row = svc_find_procedure(program, request->version, request->procedure);
  if (row == nullptr) {
    if (program.no_procedure_line != nullptr) trace_printf("%s", program.no_procedure_line);
    reply_no_procedure(transport);
    return;
  }
  void* args = take_block(program);
  if (args == nullptr) {
    if (program.no_memory_string != 0) trace_string(program.no_memory_string);
    reply_system_error(transport);
    return;
  }
  if (!transport->ops->get_args(transport, row->args, args)) {
    reply_garbage_args(transport);
    transport->ops->free_args(transport, row->args, args);
    release_block(program, args);
    return;
  }
  svc_outcome out = svc_call(*row, args, request);
  // A refusal is a different record from the row's result, so it needs the program's own encoder.
  xdrproc result_proc = out.refused ? program.refusal : row->result;
  if (out.record != nullptr && !send_reply(transport, result_proc, out.record)) {
    reply_system_error(transport);
  }
  // Arguments are freed only after the reply is built, so a result may point into them.
  transport->ops->free_args(transport, row->args, args);
  release_block(program, args);
}
