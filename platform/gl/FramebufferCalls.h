/*
 * Defines the table of GL_OES_framebuffer_object function pointers, fetched at run time with
 * eglGetProcAddress. Context fills the table once its context is current.
 */
#pragma once

// Inside platform/gl only: the GL_OES_framebuffer_object entry points of the context.
#include "platform/gl/Context.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

namespace platform::gl {

// Every pointer starts as nullptr. A default-made table, as close() assigns, therefore reports not
// complete().
struct Context::FramebufferCalls {
    PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVOESPROC getRenderbufferParameteriv = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC framebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus = nullptr;

    // True when every entry point was found.
    bool complete() const;
};

}  // namespace platform::gl
