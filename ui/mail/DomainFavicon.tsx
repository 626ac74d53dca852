// The favicon of a domain, hidden when it cannot be loaded.
import { useState } from 'react';
import { faviconUrl } from './senderHelpers';

export function DomainFavicon({ domain }: { domain: string }) {
  const [failed, setFailed] = useState(false);
  const src = faviconUrl(domain);
  if (src === null) return null;
  return (
    <img
      src={src}
      alt=""
      width={15}
      height={15}
      className="domain-favicon"
      style={failed ? { display: 'none' } : undefined}
      onError={() => setFailed(true)}
    />
  );
}
