#pragma once

// The configuration manager's device node status bits and problem numbers.

// Status bits of CM_Get_DevNode_Status.
#define DN_DRIVER_LOADED 0x00000002
#define DN_STARTED 0x00000008
#define DN_HAS_PROBLEM 0x00000400

// Problem numbers, valid while DN_HAS_PROBLEM is set.
#define CM_PROB_FAILED_START 0x0000000A
