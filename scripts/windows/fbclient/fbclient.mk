# The Firebird 3 client library (y-valve, remote provider, common code, SRP and legacy client
# authentication, Arc4 wire crypt) for i686 Windows with Debian's mingw-w64 (posix-thread variant).
# Run by build.sh: make -f fbclient.mk FB=... GEN=... TOM=... SHIM=...
#
# The library uses the compiler's runtime DLLs (libgcc_s_dw2-1.dll, libstdc++-6.dll,
# libwinpthread-1.dll), as Kalvo.dll does. A statically linked runtime is not an option: in a process
# that has already loaded libgcc_s_dw2-1.dll, the DLL's exception frames get registered with that
# shared libgcc, and its first internal C++ exception ends in terminate().
FB    ?= $(error set FB to the unpacked firebird3.0 source)
GEN   ?= $(error set GEN to the folder of the generated sources)
TOM   ?= $(error set TOM to the built libtommath source)
SHIM  ?= $(error set SHIM to the include shim folder)
CXX    = i686-w64-mingw32-g++-posix
S      = $(FB)/src
OBJ    = obj

DIRS = common common/classes common/config common/sha2 common/os/win32 \
       yvalve remote remote/os/win32 auth/SecureRemotePassword \
       remote/client auth/SecureRemotePassword/client plugins/crypt/arc4
SRCS = $(foreach d,$(DIRS),$(wildcard $(S)/$(d)/*.cpp)) $(S)/auth/SecurityDatabase/LegacyClient.cpp \
       $(S)/yvalve/config/os/win32/config_root.cpp $(S)/jrd/os/win32/ibinitdll.cpp $(S)/auth/trusted/AuthSspi.cpp
OBJS = $(patsubst $(S)/%.cpp,$(OBJ)/%.o,$(SRCS)) $(OBJ)/gen/array.o $(OBJ)/gen/blob.o

CPPFLAGS = -I$(S)/include -I$(S) -I$(TOM) -I$(SHIM) -DMINGW -DWIN32_LEAN_AND_MEAN -DUCHAR_TYPE=uint16_t -DNDEBUG
# The code base predates C++11 and relies on the lax aliasing and lifetime rules of its own compilers.
CXXFLAGS = -std=gnu++03 -O2 -mthreads -fno-delete-null-pointer-checks -fno-lifetime-dse -fno-strict-aliasing \
           -Wno-unknown-pragmas -Wno-deprecated-declarations -Wno-invalid-offsetof -Wno-narrowing \
           -Wno-class-memaccess -Wno-non-virtual-dtor -fmessage-length=0
LIBS     = $(TOM)/libtommath.a -lws2_32 -lmpr -ladvapi32 -luser32 -lshell32 -lole32 -luuid -lversion
LDFLAGS  = -shared -Wl,--enable-stdcall-fixup -Wl,-s

all: fbclient.dll

$(OBJ)/common/CRC32C.o: CXXFLAGS += -msse4.2

$(OBJ)/%.o: $(S)/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CPPFLAGS) $(CXXFLAGS) -c $< -o $@

$(OBJ)/gen/%.o: $(GEN)/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CPPFLAGS) -I$(S)/yvalve $(CXXFLAGS) -c $< -o $@

# Firebird's own export list: every name of the Windows kit's fbclient.dll, stdcall names undecorated.
fbclient.dll: $(OBJS) $(FB)/builds/win32/defs/firebird.def
	$(CXX) $(CXXFLAGS) -o $@ $(FB)/builds/win32/defs/firebird.def $(OBJS) $(LIBS) $(LDFLAGS)
