/*
 * Runs the two web commands as jobs on the app's pool. dispatch parses the request text into an op
 * and its args and passes them to the router's text path. stage_image imports raw image bytes into
 * the store and answers with the image's id, width and height. run_on_pool calls each reply
 * exactly once: ok with the JSON text, or not ok with util::Failure's own message or an "Interner
 * Fehler" text for any other exception. Both commands move their inputs into the job, so parsing
 * and store work run on the pool thread.
 */
#include "commands/web_commands.hpp"

#include "commands/router.hpp"
#include "store/store.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"
#include "util/pool.hpp"

namespace velmora::commands {

namespace {

// Runs `work` as one pool job and answers the reply with the JSON text it
// returns or its failure; nothing escapes the job.
template <typename Work>
void run_on_pool(main::App& app, shell::Reply reply, Work work) {
  // Mutable lets the captured work and reply be invoked and their results moved from inside the
  // job.
  app.pool->spawn([reply = std::move(reply), work = std::move(work)]() mutable {
    bool ok = false;
    std::string text;
    try {
      // ok becomes true only after work returns, so any throw leaves it false and sends the caught
      // text as the failure.
      text = work();
      ok = true;
    } catch (const util::Failure& failure) {
      text = failure.what();
    } catch (...) {
      // Catches everything else, including exceptions that are not std::exception, so no exception
      // leaves the pool job.
      text = abnormal_end_text(std::current_exception());
    }
    reply(ok, std::move(text));
  });
}

}  // namespace

std::string abnormal_end_text(const std::exception_ptr& error) {
  try {
    // Rethrowing recovers the exception's type: a std::exception adds its what() after the prefix,
    // and anything else gets the bare text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("Interner Fehler: ") + e.what();
  } catch (...) {
    return "Interner Fehler.";
  }
}

std::string run_dispatch_task(main::App& app, const std::string& label, const std::string& op,
                              const nlohmann::json& args) {
  return route_op_text(app, label, op, args);
}

nlohmann::ordered_json run_stage_image_task(main::App& app, std::string bytes) {
  if (app.store == nullptr) throw util::Failure("Datenbank vorübergehend nicht verfügbar.");
  store::Attachment image = store::import_image(*app.store, bytes);
  nlohmann::ordered_json out;
  out["id"] = image.id;
  out["width"] = image.width;
  out["height"] = image.height;
  return out;
}

DispatchRequest read_dispatch_request(std::string text) {
  const std::string prefix = "invalid args for command `dispatch`: ";
  nlohmann::json request;
  try {
    // A util::Failure from the repair or the parse is rethrown with the command prefix. Any
    // nlohmann exception becomes "expected a JSON object".
    util::json_args::repair_page_json(text);
    request = util::json_args::parse_marking_duplicates(text, 1);
  } catch (const util::Failure& failure) {
    throw util::Failure(prefix + failure.what());
  } catch (const nlohmann::json::exception&) {
    throw util::Failure(prefix + "expected a JSON object");
  }
  // Text that parses but is not an object, such as [1] or "x", is refused here with the same
  // message.
  if (!request.is_object()) throw util::Failure(prefix + "expected a JSON object");
  auto op = request.find("op");
  if (op == request.end()) throw util::Failure(prefix + "missing required key `op`");
  if (!op->is_string()) throw util::Failure(prefix + "`op` must be a string");
  auto args = request.find("args");
  if (args == request.end()) throw util::Failure(prefix + "missing required key `args`");
  // Only the presence of args is checked, so null or an array passes through; it is moved out of
  // the parsed request.
  return {op->get<std::string>(), std::move(*args)};
}

void dispatch(main::App& app, std::string label, std::string request_text, shell::Reply reply) {
  // app is captured by reference, so the App must outlive the pool job; label and text are moved
  // in.
  run_on_pool(app, std::move(reply), [&app, label = std::move(label), text = std::move(request_text)]() mutable {
    const DispatchRequest request = read_dispatch_request(std::move(text));
    return run_dispatch_task(app, label, request.op, request.args);
  });
}

void stage_image(main::App& app, bool binary, std::string body, shell::Reply reply) {
  // Both refusals answer at once on the calling thread without a pool job. The limit is inclusive,
  // so a body of exactly max_image_bytes is accepted.
  if (!binary) return reply(false, "Bilddaten fehlen.");
  if (body.size() > max_image_bytes) return reply(false, "Das Bild ist zu gross.");
  run_on_pool(app, std::move(reply),
              [&app, bytes = std::move(body)]() mutable { return util::json_args::dump(run_stage_image_task(app, std::move(bytes))); });
}

}  // namespace velmora::commands
