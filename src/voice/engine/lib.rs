//! whisper.cpp behind the C interface of `engine.h`. It only adapts: every
//! decision (parameters, joining, when to load) is made by the C++ caller.

use std::cell::RefCell;
use std::ffi::{c_char, c_int, c_void, CStr};
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::sync::Once;

use whisper_rs::whisper_rs_sys as sys;

#[repr(C)]
pub struct ContextParams {
    use_gpu: bool,
    flash_attn: bool,
    gpu_device: c_int,
    dtw_token_timestamps: bool,
}

#[repr(C)]
pub struct Params {
    n_threads: c_int,
    best_of: c_int,
    language: *const c_char,
    detect_language: bool,
    no_context: bool,
    no_timestamps: bool,
    print_progress: bool,
    print_realtime: bool,
    print_timestamps: bool,
    suppress_blank: bool,
    audio_ctx: c_int,
}

type SegmentFn = extern "C" fn(user: *mut c_void, bytes: *const c_char, length: usize);

thread_local! {
    // The first error line the library logged on this thread during a call:
    // whisper.cpp returns only NULL or a code, its reason goes to the log.
    static FIRST_ERROR: RefCell<Option<String>> = const { RefCell::new(None) };
}

unsafe extern "C" fn on_log(level: sys::ggml_log_level, text: *const c_char, _user: *mut c_void) {
    if level != sys::ggml_log_level_GGML_LOG_LEVEL_ERROR || text.is_null() {
        return; // the library's progress chatter stays off the terminal
    }
    let line = CStr::from_ptr(text).to_string_lossy().trim().to_string();
    if line.is_empty() {
        return;
    }
    FIRST_ERROR.with(|slot| {
        let mut slot = slot.borrow_mut();
        if slot.is_none() {
            *slot = Some(line);
        }
    });
}

fn begin_call() {
    static HOOKS: Once = Once::new();
    HOOKS.call_once(|| unsafe {
        sys::whisper_log_set(Some(on_log), std::ptr::null_mut());
        sys::ggml_log_set(Some(on_log), std::ptr::null_mut());
    });
    FIRST_ERROR.with(|slot| *slot.borrow_mut() = None);
}

fn failure_text(fallback: String) -> String {
    FIRST_ERROR.with(|slot| slot.borrow_mut().take()).unwrap_or(fallback)
}

unsafe fn write_error(text: &str, error: *mut c_char, error_size: usize) {
    if error.is_null() || error_size == 0 {
        return;
    }
    let bytes = text.as_bytes();
    let n = bytes.len().min(error_size - 1);
    std::ptr::copy_nonoverlapping(bytes.as_ptr(), error as *mut u8, n);
    *error.add(n) = 0;
}

/// # Safety
/// `path` is a NUL-terminated string, `params` points to a valid record and
/// `error` to `error_size` writable bytes.
#[no_mangle]
pub unsafe extern "C" fn velmora_whisper_load(
    path: *const c_char,
    params: *const ContextParams,
    error: *mut c_char,
    error_size: usize,
) -> *mut c_void {
    let result = catch_unwind(AssertUnwindSafe(|| {
        begin_call();
        let p = &*params;
        let mut cp = sys::whisper_context_default_params();
        cp.use_gpu = p.use_gpu;
        cp.flash_attn = p.flash_attn;
        cp.gpu_device = p.gpu_device;
        cp.dtw_token_timestamps = p.dtw_token_timestamps;
        let ctx = sys::whisper_init_from_file_with_params_no_state(path, cp);
        if ctx.is_null() {
            Err(failure_text("whisper.cpp could not load the model".to_string()))
        } else {
            Ok(ctx as *mut c_void)
        }
    }));
    match result {
        Ok(Ok(ctx)) => ctx,
        Ok(Err(text)) => {
            write_error(&text, error, error_size);
            std::ptr::null_mut()
        }
        Err(_) => {
            write_error("whisper.cpp adapter panicked while loading", error, error_size);
            std::ptr::null_mut()
        }
    }
}

/// # Safety
/// `model` is NULL or came from `velmora_whisper_load` and is freed once.
#[no_mangle]
pub unsafe extern "C" fn velmora_whisper_free(model: *mut c_void) {
    if !model.is_null() {
        sys::whisper_free(model as *mut sys::whisper_context);
    }
}

struct State(*mut sys::whisper_state);

impl Drop for State {
    fn drop(&mut self) {
        unsafe { sys::whisper_free_state(self.0) };
    }
}

/// # Safety
/// `model` came from `velmora_whisper_load`; `samples` holds `count` floats;
/// `params.language` is NULL or a NUL-terminated string; `error` points to
/// `error_size` writable bytes.
#[no_mangle]
pub unsafe extern "C" fn velmora_whisper_transcribe(
    model: *mut c_void,
    params: *const Params,
    samples: *const f32,
    count: usize,
    on_segment: SegmentFn,
    user: *mut c_void,
    error: *mut c_char,
    error_size: usize,
) -> c_int {
    let result = catch_unwind(AssertUnwindSafe(|| -> Result<(), String> {
        begin_call();
        let ctx = model as *mut sys::whisper_context;
        let n = c_int::try_from(count).map_err(|_| "too many samples for whisper.cpp".to_string())?;
        let state = sys::whisper_init_state(ctx);
        if state.is_null() {
            return Err(failure_text("whisper.cpp could not create a state".to_string()));
        }
        let state = State(state);
        let p = &*params;
        let mut fp = sys::whisper_full_default_params(sys::whisper_sampling_strategy_WHISPER_SAMPLING_GREEDY);
        fp.greedy.best_of = p.best_of;
        fp.n_threads = p.n_threads;
        fp.language = p.language;
        fp.detect_language = p.detect_language;
        fp.no_context = p.no_context;
        fp.no_timestamps = p.no_timestamps;
        fp.print_progress = p.print_progress;
        fp.print_realtime = p.print_realtime;
        fp.print_timestamps = p.print_timestamps;
        fp.suppress_blank = p.suppress_blank;
        fp.audio_ctx = p.audio_ctx;
        let rc = sys::whisper_full_with_state(ctx, state.0, fp, samples, n);
        if rc != 0 {
            return Err(failure_text(format!("whisper.cpp transcription failed (code {rc})")));
        }
        let segments = sys::whisper_full_n_segments_from_state(state.0);
        for i in 0..segments {
            let text = sys::whisper_full_get_segment_text_from_state(state.0, i);
            let bytes: &[u8] = if text.is_null() { &[] } else { CStr::from_ptr(text).to_bytes() };
            on_segment(user, bytes.as_ptr() as *const c_char, bytes.len());
        }
        Ok(())
    }));
    match result {
        Ok(Ok(())) => 0,
        Ok(Err(text)) => {
            write_error(&text, error, error_size);
            1
        }
        Err(_) => {
            write_error("whisper.cpp adapter panicked while transcribing", error, error_size);
            1
        }
    }
}
