/*
 * Describes a surface's multisampling: samples per pixel and their quality level.
 */
#pragma once

#include "minwindef.h"

typedef struct DXGI_SAMPLE_DESC
{
    UINT Count;
    UINT Quality;
} DXGI_SAMPLE_DESC;
